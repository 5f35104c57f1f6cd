// Record packages made by a test as the packing tool makes them: zip entries
// under traditional PKWARE encryption, then the first two bytes overwritten.
// Header-only: both test programs use it.
#pragma once
#include <gtest/gtest.h>

#include <zip.h>

#include <string>
#include <vector>

namespace testsupport {

const char kPackagePassword[] = "kwdrmp417zu";

struct ZipEntry {
    std::string name;  // stored verbatim; a trailing slash makes a folder entry
    std::string data;
};

// The bytes of a zip archive holding `entries`, every file entry encrypted
// with `password`.
inline std::string MakeZip(const std::vector<ZipEntry>& entries, const char* password)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const ZipEntry& entry : entries) {
        if (!entry.name.empty() && entry.name.back() == '/') {
            EXPECT_GE(zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW), 0) << entry.name;
            continue;
        }
        zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_RAW);
        EXPECT_GE(index, 0) << entry.name;
        EXPECT_EQ(zip_file_set_encryption(archive, index, ZIP_EM_TRAD_PKWARE, password), 0);
    }
    EXPECT_EQ(zip_close(archive), 0);

    std::string bytes;
    zip_stat_t stat;
    zip_source_open(buffer);
    zip_source_stat(buffer, &stat);
    bytes.resize(stat.size);
    zip_source_read(buffer, &bytes[0], bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

// A package whose first two bytes are not the zip signature, as distributed.
inline std::string Disguised(std::string zipBytes, const char* firstTwo = "XY")
{
    zipBytes.replace(0, 2, firstTwo);
    return zipBytes;
}

}  // namespace testsupport
