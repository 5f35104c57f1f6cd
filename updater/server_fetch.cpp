/*
 * Fetches files over HTTP by late-binding calls to the WinHttp request automation object through
 * IDispatch. The constructor creates the object by ProgID and sets its timeouts. Fetch opens a
 * synchronous GET, sends it, requires status 200 and copies the ResponseBody byte array into a
 * string. Bstr and Variant own a COM string or variant for one scope. Long, BstrArg and Bool build
 * argument VARIANTs that own nothing, and Invoke resolves a member name and passes them. COM must
 * be initialised on the calling thread for the object's whole life.
 */
#include "updater/server_fetch.h"

#include <oleauto.h>

#include <cmath>
#include <vector>


namespace updater {
namespace {

// A BSTR owned for the duration of one call.
class Bstr {
public:
    explicit Bstr(const std::wstring& text)
        : b_(SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return b_; }
private:
    BSTR b_;
};

// VariantClear on destruction frees whatever a call stored here, such as the BSTR or SAFEARRAY of
// a property.
class Variant {
public:
    Variant() { VariantInit(&v_); }
    ~Variant() { VariantClear(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* Get() { return &v_; }
    VARIANT& operator*() { return v_; }
private:
    VARIANT v_;
};

// The argument VARIANTs are never cleared here, so they must not own memory; those built by Long,
// Bool and BstrArg do not.
HRESULT Invoke(IDispatch* object, const wchar_t* name, WORD flags, std::vector<VARIANT> args,
               VARIANT* result) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // Automation takes the arguments last to first.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // With zero named arguments every argument is positional; an empty list passes a null array.
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                         static_cast<UINT>(reversed.size()), 0};
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr,
                          nullptr);
}

VARIANT Long(long value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Borrows the Bstr's string without copying it, so the Bstr must outlive the Invoke call and the
// result must never be cleared.
VARIANT BstrArg(const Bstr& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text.Get();
    return v;
}

VARIANT Bool(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

}  // namespace

ServerFileRequest::ServerFileRequest() {
    CLSID clsid;
    // On any failure request_ stays null and every later Fetch returns false.
    if (FAILED(CLSIDFromProgID(L"WinHttp.WinHttpRequest.5.1", &clsid))) return;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&request_)))) {
        request_ = nullptr;
        return;
    }
    // The values are the resolve, connect, send and receive timeouts in milliseconds; if the call
    // fails, the object keeps its default timeouts.
    Invoke(request_, L"SetTimeouts", DISPATCH_METHOD,
           {Long(6000), Long(6000), Long(15000), Long(10000)}, nullptr);
}

ServerFileRequest::~ServerFileRequest() {
    if (request_) request_->Release();
}

bool ServerFileRequest::Fetch(const std::wstring& url, std::string& body) {
    // Cleared first so that every false return leaves `body` empty.
    body.clear();
    if (!request_) return false;
    Bstr verb(L"GET");
    Bstr address(url);
    // The false third argument makes Open synchronous, so Send returns only once the response has
    // arrived.
    if (FAILED(Invoke(request_, L"Open", DISPATCH_METHOD,
                      {BstrArg(verb), BstrArg(address), Bool(false)}, nullptr)))
        return false;
    if (FAILED(Invoke(request_, L"Send", DISPATCH_METHOD, {}, nullptr))) return false;
    Variant status;
    if (FAILED(Invoke(request_, L"Status", DISPATCH_PROPERTYGET, {}, status.Get()))) return false;
    Variant number;
    // Status may come in any numeric variant type; as a double, one comparison covers them all:
    // 404 differs from 200 by 204, so the fetch fails.
    if (FAILED(VariantChangeType(number.Get(), status.Get(), 0, VT_R8))) return false;
    if (std::fabs((*number).dblVal - 200.0) > 1e-7) return false;

    Variant response;
    if (FAILED(Invoke(request_, L"ResponseBody", DISPATCH_PROPERTYGET, {}, response.Get())))
        return false;
    if ((*response).vt != (VT_ARRAY | VT_UI1) || !(*response).parray) return false;
    SAFEARRAY* array = (*response).parray;
    // Bounds 0..9 give 10 bytes; an empty array, with upper one below lower, leaves `body` empty
    // and still returns true.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    void* data = nullptr;
    if (upper >= lower && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        body.assign(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
        SafeArrayUnaccessData(array);
    }
    return true;
}

}  // namespace updater
