// Fetching the update server's small text files (version, lists, release
// notes) through the "WinHttp.WinHttpRequest.5.1" automation object.
#pragma once
#include <objbase.h>
#include <oaidl.h>

#include <string>

namespace updater {

// COM for the calling thread, for as long as the object lives.
class ComThread {
public:
    ComThread() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComThread() { if (ok_) CoUninitialize(); }
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;
private:
    bool ok_;
};

// One request object, reused for every file of a run. The calling thread must
// have COM initialised for the object's whole life.
class ServerFileRequest {
public:
    ServerFileRequest();
    ~ServerFileRequest();
    ServerFileRequest(const ServerFileRequest&) = delete;
    ServerFileRequest& operator=(const ServerFileRequest&) = delete;

    // GET of `url`; true with the body when the status was 200.
    bool Fetch(const std::wstring& url, std::string& body);

private:
    IDispatch* request_ = nullptr;
};

}  // namespace updater
