// gtest for the Win32 test programs. Under winelib the compiler predefines the
// Windows macros although the C library is glibc: hide them from gtest so it
// takes its POSIX branch.
#pragma once
#if defined(SUNVALE_WINELIB)
#pragma push_macro("_WIN32")
#pragma push_macro("WIN32")
#pragma push_macro("_WIN64")
#pragma push_macro("WIN64")
#undef _WIN32
#undef WIN32
#undef _WIN64
#undef WIN64
#include <gtest/gtest.h>
#pragma pop_macro("WIN64")
#pragma pop_macro("_WIN64")
#pragma pop_macro("WIN32")
#pragma pop_macro("_WIN32")
#else
#include <gtest/gtest.h>
#endif
