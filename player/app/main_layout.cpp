#include "player/app/main_layout.h"

#include "player/app/main_dialog.h"
#include "player/res/resource.h"
#include "player/widgets/dpi_scale.h"
#include "wingui/dpi.h"

namespace sunvale {

namespace gp = Gdiplus::DllExports;

// The template's dialog units in the base units of its font at 96 DPI (7 by
// 14 pixels a 4 by 8 unit): where the skin was drawn around the controls.
const wingui::ControlPlace kMainControlPlaces[] = {
    {IDC_OPEN, {352, 67, 384, 99}},
    {IDC_SLOWER, {389, 67, 421, 99}},
    {IDC_PLAY, {425, 67, 457, 99}},
    {IDC_FASTER, {464, 67, 496, 99}},
    {IDC_STOP, {501, 67, 533, 99}},
    {IDC_JUMP, {371, 103, 403, 135}},
    {IDC_MUTE, {408, 103, 440, 135}},
    {IDC_COMMENTS, {446, 103, 478, 135}},
    {IDC_NAME, {483, 103, 515, 135}},
    {IDC_COMMENT_EDIT, {333, 147, 492, 189}},
    {IDC_SEND, {499, 147, 555, 194}},
    {IDC_LINK_HOME, {382, 201, 506, 215}},
    {IDC_LINK_SUBMIT, {492, 200, 518, 214}},
    {IDC_BROWSER, {54, 47, 313, 213}},
};
const size_t kMainControlPlaceCount = sizeof kMainControlPlaces / sizeof kMainControlPlaces[0];

uint32_t HardEdgePixel(uint32_t argb) { return (argb >> 24) >= 0x80 ? (argb | 0xFF000000u) : 0; }

namespace {

// `image` scaled to width by height, smoothly inside and with hard edges;
// null when GDI+ fails.
Gdiplus::GpBitmap* ScaledWithHardEdges(Gdiplus::GpBitmap* image, UINT imageWidth, UINT imageHeight, int width,
                                       int height) {
    Gdiplus::GpBitmap* scaled = nullptr;
    if (gp::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &scaled) != Gdiplus::Ok)
        return nullptr;
    Gdiplus::GpGraphics* g = nullptr;
    Gdiplus::GpImageAttributes* attributes = nullptr;
    bool drawn = false;
    if (gp::GdipGetImageGraphicsContext(scaled, &g) == Gdiplus::Ok &&
        gp::GdipCreateImageAttributes(&attributes) == Gdiplus::Ok) {
        gp::GdipSetInterpolationMode(g, Gdiplus::InterpolationModeHighQualityBicubic);
        gp::GdipSetPixelOffsetMode(g, Gdiplus::PixelOffsetModeHighQuality);
        // Mirrored beyond its border, so the outer pixels keep their alpha.
        gp::GdipSetImageAttributesWrapMode(attributes, Gdiplus::WrapModeTileFlipXY, 0, FALSE);
        drawn = gp::GdipDrawImageRectRectI(g, image, 0, 0, width, height, 0, 0, static_cast<INT>(imageWidth),
                                           static_cast<INT>(imageHeight), Gdiplus::UnitPixel, attributes, nullptr,
                                           nullptr) == Gdiplus::Ok;
    }
    if (attributes) gp::GdipDisposeImageAttributes(attributes);
    if (g) gp::GdipDeleteGraphics(g);
    Gdiplus::BitmapData data = {};
    Gdiplus::GpRect all(0, 0, width, height);
    if (drawn && gp::GdipBitmapLockBits(scaled, &all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite,
                                        PixelFormat32bppARGB, &data) == Gdiplus::Ok) {
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride);
            for (int x = 0; x < width; ++x) row[x] = HardEdgePixel(row[x]);
        }
        gp::GdipBitmapUnlockBits(scaled, &data);
        return scaled;
    }
    gp::GdipDisposeImage(scaled);
    return nullptr;
}

}  // namespace

void PaintSkin(HDC dc, const CGdiPlusBitmap& background, UINT dpi) {
    Gdiplus::GpGraphics* g = nullptr;
    if (gp::GdipCreateFromHDC(dc, &g) != Gdiplus::Ok) return;
    gp::GdipGraphicsClear(g, 0xFFFF00FF);
    if (!background.Empty()) {
        UINT w = background.Width(), h = background.Height();
        int width = wingui::ScaleForDpi(static_cast<int>(w), dpi), height = wingui::ScaleForDpi(static_cast<int>(h), dpi);
        if (dpi == wingui::kBaseDpi) {
            gp::GdipDrawImageRectI(g, background.Bitmap(), 0, 0, static_cast<INT>(w), static_cast<INT>(h));
        } else if (Gdiplus::GpBitmap* scaled = ScaledWithHardEdges(background.Bitmap(), w, h, width, height)) {
            gp::GdipDrawImageRectI(g, scaled, 0, 0, width, height);
            gp::GdipDisposeImage(scaled);
        }
    }
    gp::GdipDeleteGraphics(g);
}

std::unique_ptr<CGdiPlusBitmapResource> CSunvalePlayerDlg::ArtImage(UINT baseId) {
    UINT id = ArtResourceId(baseId, ArtScaleForDpi(m_dpi));
    // Decoded ahead for the system's DPI; a window on a monitor of another
    // DPI, or moved to one, decodes its rendering now.
    if (std::unique_ptr<CGdiPlusBitmapResource> preloaded = m_images.TakeResource(id)) return preloaded;
    std::unique_ptr<CGdiPlusBitmapResource> image(new CGdiPlusBitmapResource);
    image->LoadFromResource(id, L"PNG");
    return image;
}

void CSunvalePlayerDlg::ApplyDpi(UINT dpi, const RECT* suggested) {
    HWND self = hwnd();
    UINT previous = m_dpi;
    m_dpi = dpi;
    wingui::TakeOverDialogScaling(self);
    wingui::PlaceForDpi(self, kSkinWidth, kSkinHeight, kMainControlPlaces, kMainControlPlaceCount, dpi, suggested);
    // The page's control has its new size now.
    m_browser.SetDpi(dpi);
    // At start-up the dialog manager made the font and the skin is still to
    // be set up, both for this DPI already.
    if (!m_bSkinSetUp || dpi == previous) return;

    if (HFONT font = wingui::RescaleWindowFont(self, previous, dpi)) m_dpiFont.Reset(font);

    LoadButtonArt();
    CGdiPlusBitmapFile background;
    background.LoadFromFile(BackgroundFile());
    RECT client;
    GetClientRect(self, &client);
    wingui::WindowDC window(self);
    for (CGdipButton& button : m_buttons) button.ResetPictures();
    if (m_skin.Create(window.Get(), client.right, client.bottom)) {
        PaintSkin(m_skin.Get(), background, m_dpi);
        for (CGdipButton& button : m_buttons) button.CaptureBackground(m_skin.Get());
    }
    RedrawWindow(self, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

}  // namespace sunvale
