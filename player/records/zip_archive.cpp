/*
 * Reads a package through libzip straight from its file. Open builds a wide-path file source,
 * wraps it when asked in a function source that shows "PK" for the first two bytes, and opens it
 * read-only. EntryName then decodes stored names as UTF-8 or GBK. ExtractTo streams one entry
 * through a buffer into a file, adding to a byte total that the caller carries across entries.
 * Close discards without writing and runs before each Open and in the destructor.
 */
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

// True when any byte is outside ASCII; only such names are tried as UTF-8, and pure ASCII names go
// to the GBK path, which reads them the same.
bool HasHighBytes(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return true;
    return false;
}

// Reads through the file's own source, with "PK" shown in place of its first
// two bytes: a package whose signature was changed opens while the file on
// disk stays as the user has it.
struct SignatureSource {
    // The wrapped file source, owned here and freed on ZIP_SOURCE_FREE.
    zip_source_t* file;
    zip_error_t error;
};

// Copies the failed source's libzip and system codes into this layer's error and returns -1, so
// each case can return the call directly.
zip_int64_t ReturnError(SignatureSource* state, zip_source_t* failed)
{
    zip_error_set(&state->error, zip_error_code_zip(zip_source_error(failed)),
                  zip_error_code_system(zip_source_error(failed)));
    return -1;
}

// Passes each command on to the file source, changing only the bytes read at offsets 0 and 1.
zip_int64_t SignatureSourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* state = static_cast<SignatureSource*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return zip_source_open(state->file) < 0 ? ReturnError(state, state->file) : 0;
    case ZIP_SOURCE_READ: {
        const zip_int64_t at = zip_source_tell(state->file);
        if (at < 0)
            return ReturnError(state, state->file);
        const zip_int64_t read = zip_source_read(state->file, data, length);
        if (read < 0)
            return ReturnError(state, state->file);
        static const char kSignature[] = "PK";
        // The position taken before the read places the patch. A read at offset 0 gets "PK" in
        // data[0] and data[1]. A read at offset 1 gets only data[0] set to "K". From offset 2 on
        // the loop never runs, and a short read is never patched past its end.
        for (zip_int64_t offset = at; offset < 2 && offset < at + read; ++offset)
            static_cast<char*>(data)[offset - at] = kSignature[offset];
        return read;
    }
    case ZIP_SOURCE_SEEK: {
        const auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &state->error);
        if (!seek)
            return -1;
        return zip_source_seek(state->file, seek->offset, seek->whence) < 0 ? ReturnError(state, state->file) : 0;
    }
    case ZIP_SOURCE_TELL: {
        const zip_int64_t at = zip_source_tell(state->file);
        return at < 0 ? ReturnError(state, state->file) : at;
    }
    case ZIP_SOURCE_STAT:
        if (zip_source_stat(state->file, static_cast<zip_stat_t*>(data)) < 0)
            return ReturnError(state, state->file);
        // The size is the file's own, since patching changes no length; the return value tells
        // libzip how much of data was filled.
        return sizeof(zip_stat_t);
    case ZIP_SOURCE_CLOSE:
        zip_source_close(state->file);
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&state->error, data, length);
    // The last command: the wrapped source, the error and the state go together, and nothing may
    // touch state afterwards.
    case ZIP_SOURCE_FREE:
        zip_source_free(state->file);
        zip_error_fini(&state->error);
        delete state;
        return 0;
    case ZIP_SOURCE_ACCEPT_EMPTY:
        // An empty file is no archive, as for the file source itself.
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Only read and seek commands are advertised, so libzip treats this layer as read-only.
        return ZIP_SOURCE_SUPPORTS_SEEKABLE | zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
        zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

}  // namespace

ZipArchive::~ZipArchive()
{
    Close();
}

bool ZipArchive::Open(const std::wstring& path, Signature signature)
{
    Close();
    // libzip takes narrow names as UTF-8: hand it the UTF-16 form instead.
    const std::wstring wide = ExtendedWidePath(path);
    // An empty result means the path could not be converted, and nothing is opened.
    if (wide.empty())
        return false;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_win32w_create(wide.c_str(), 0, -1, &error);
    if (source && signature == Signature::PresentAsZip) {
        auto* state = new SignatureSource{source, {}};
        zip_error_init(&state->error);
        zip_source_t* patched = zip_source_function_create(SignatureSourceCallback, state, &error);
        // If the layer cannot be made, the state and the file source are both freed here and
        // source becomes null.
        if (!patched) {
            zip_error_fini(&state->error);
            delete state;
            zip_source_free(source);
        }
        source = patched;
    }
    if (source) {
        zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        // On failure libzip leaves the source with the caller; freeing the layered source sends
        // ZIP_SOURCE_FREE, which frees the file source too.
        if (!zip_)
            zip_source_free(source);
    }
    zip_error_fini(&error);
    return zip_ != nullptr;
}

void ZipArchive::Close()
{
    if (zip_) {
        // zip_discard closes without writing anything back, so the package file stays as it was.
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
    // ENC_RAW gives the bytes as stored; ENC_STRICT converts them from CP437 unless the entry is
    // flagged UTF-8.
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
        // CREATE_ALWAYS replaces any file already there. The inner scope closes this unshared
        // handle before the DeleteFileW below, which could not delete a file still open.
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
            // The room left is limit minus total, clamped at 0 so that a total already past the
            // limit cannot wrap. With limit 100, total 90 and a read of 20, the room is 10, so the
            // result is OverLimit and the chunk is neither written nor counted.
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
