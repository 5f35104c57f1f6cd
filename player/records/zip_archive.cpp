#include "player/records/zip_archive.h"

#include <windows.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "player/records/long_path.h"
#include "wingui/handles.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

bool HasHighBytes(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return true;
    return false;
}

}  // namespace

ZipArchive::~ZipArchive()
{
    Close();
}

bool ZipArchive::Open(const std::wstring& path)
{
    Close();
    // libzip takes narrow names as UTF-8: hand it the UTF-16 form instead.
    const std::wstring wide = ExtendedWidePath(path);
    if (wide.empty())
        return false;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_win32w_create(wide.c_str(), 0, -1, &error);
    if (source) {
        zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!zip_)
            zip_source_free(source);
    }
    zip_error_fini(&error);
    return zip_ != nullptr;
}

void ZipArchive::Close()
{
    if (zip_) {
        zip_discard(zip_);
        zip_ = nullptr;
    }
}

void ZipArchive::SetPassword(const std::string& password)
{
    if (zip_)
        zip_set_default_password(zip_, password.c_str());
}

std::int64_t ZipArchive::EntryCount() const
{
    return zip_ ? zip_get_num_entries(zip_, 0) : 0;
}

std::wstring ZipArchive::EntryName(std::int64_t index) const
{
    if (!zip_)
        return std::wstring();
    const char* raw = zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(zip_, index, ZIP_FL_ENC_STRICT);
    if (!raw || !strict)
        return std::wstring();
    const std::string name(raw);
    // Strict decoding leaves a name unchanged only when it is plain ASCII or
    // flagged as UTF-8; every other name holds the packer's GBK bytes.
    if (HasHighBytes(name) && name == strict)
        return wingui::Utf8ToWide(name);
    return wingui::GbkToWide(name);
}

ZipArchive::Extraction ZipArchive::ExtractTo(std::int64_t index, const std::wstring& destination,
                                             std::size_t bufferSize, std::uint64_t& total,
                                             std::uint64_t limit) const
{
    if (!zip_)
        return Extraction::Failed;
    // Opening the entry checks the password before any file is touched.
    ZipFile entry(zip_fopen_index(zip_, index, 0));
    if (!entry)
        return Extraction::Failed;

    const std::wstring path = ExtendedWidePath(destination);
    Extraction outcome = Extraction::Done;
    {
        wingui::UniqueHandle out(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out)
            return Extraction::Failed;
        std::vector<char> buffer(bufferSize);
        for (;;) {
            // A wrong password that slips past the check byte ends here with a CRC error.
            const zip_int64_t read = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (read < 0) {
                outcome = Extraction::Failed;
                break;
            }
            if (read == 0)
                break;
            if (static_cast<std::uint64_t>(read) > limit - std::min(limit, total)) {
                outcome = Extraction::OverLimit;
                break;
            }
            total += static_cast<std::uint64_t>(read);
            DWORD done = 0;
            if (!WriteFile(out.Get(), buffer.data(), static_cast<DWORD>(read), &done, nullptr) ||
                done != static_cast<DWORD>(read)) {
                outcome = Extraction::Failed;
                break;
            }
        }
    }
    if (outcome != Extraction::Done)
        DeleteFileW(path.c_str());
    return outcome;
}

}  // namespace sunvale
