// The program's resources as Windows reads them: dialog template 101 made from the layout
// data, the bitmaps and icon of the art list, and the pieces that produce them.
#include <windows.h>
// After <windows.h>, whose declarations it uses.
#include <commctrl.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/dialog_template.h"
#include "ui/win32/bitmaps.h"
#include "ui/win32/ico_file.h"
#include "ui/win32/rc_script.h"
#include "ui/win32/win32_util.h"

namespace qorvane::ui::win32 {
namespace {

using testing::Canvas;

// Handles nothing itself: TRUE for WM_INITDIALOG lets the system set the default focus, and FALSE
// leaves the rest to the default handling. The tests therefore see the dialog as the template made
// it, with none of the program's logic applied.
INT_PTR CALLBACK plainDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Creates a real dialog from the template in the running test executable, so the checks cover what
// Windows makes of the resource. Creation is asserted in SetUp(), so a test body runs only with a
// valid dialog_.
class DialogResource : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trackbar's window class must be registered first, because a dialog whose template names
    // an unknown class is not created.
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), resourceName(kMainDialogTemplate),
                                 nullptr, &plainDialogProc, 0);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override { DestroyWindow(dialog_); }

  // Converts dialog units to pixels with this dialog's own font. Both corners are converted and
  // rounded separately, so right minus left need not equal the converted width; passing x and y as
  // 0 gives the size by itself.
  RECT dialogUnits(int x, int y, int width, int height) const {
    RECT r{x, y, x + width, y + height};
    MapDialogRect(dialog_, &r);
    return r;
  }

  HWND dialog_ = nullptr;
};

std::wstring className(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

TEST_F(DialogResource, EveryItemIsItsControlInTemplateOrder) {
  const DialogTemplate& t = mainDialogTemplate();
  std::vector<int> order;
  // The children come in Z order, which for a freshly created dialog is the order in which the
  // template created them.
  for (HWND c = GetWindow(dialog_, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    order.push_back(GetDlgCtrlID(c));
  }
  std::vector<int> expected;
  for (const TemplateItem& item : t.items) {
    expected.push_back(item.id);
  }
  EXPECT_EQ(order, expected) << "the tab order and the radio groups follow the template order";

  for (const TemplateItem& item : t.items) {
    // Adds the control's id to each failure message, since the same checks run for every item.
    SCOPED_TRACE(item.id);
    HWND c = GetDlgItem(dialog_, item.id);
    ASSERT_NE(c, nullptr);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE));
    const std::wstring cls = className(c);
    switch (item.kind) {
      case ItemKind::kStatic:
        // Window class names do not depend on case, so neither does the comparison.
        EXPECT_EQ(_wcsicmp(cls.c_str(), L"Static"), 0);
        // The low bits of a static's style hold one type number and not separate flags, so they
        // are masked out and compared as a whole. The button types below work the same way.
        EXPECT_EQ(style & SS_TYPEMASK, item.has(kRightAligned) ? DWORD{SS_RIGHT} : SS_LEFT);
        EXPECT_EQ((style & SS_CENTERIMAGE) != 0, item.has(kCentreVertical));
        break;
      case ItemKind::kBitmapStatic: {
        EXPECT_EQ(style & SS_TYPEMASK, DWORD{SS_BITMAP});
        // The static shows the named bitmap at the bitmap's own size.
        auto* shown = reinterpret_cast<HBITMAP>(SendMessageW(c, STM_GETIMAGE, IMAGE_BITMAP, 0));
        ASSERT_NE(shown, nullptr);
        BITMAP info{};
        GetObjectW(shown, sizeof info, &info);
        // The loud speaker is 20 pixels wide and any other picture here 9; both are 14 high.
        const bool loud = item.bitmap == bmp::kLoudSpeaker;
        EXPECT_EQ(info.bmWidth, loud ? 20 : 9);
        EXPECT_EQ(info.bmHeight, 14);
        break;
      }
      case ItemKind::kPushButton:
        EXPECT_EQ(style & BS_TYPEMASK, DWORD{BS_PUSHBUTTON});
        break;
      case ItemKind::kOwnerDrawButton:
        EXPECT_EQ(style & BS_TYPEMASK, DWORD{BS_OWNERDRAW});
        break;
      case ItemKind::kCheckBox:
        EXPECT_EQ(style & BS_TYPEMASK, DWORD{BS_AUTOCHECKBOX});
        break;
      case ItemKind::kRadioButton:
        EXPECT_EQ(style & BS_TYPEMASK, DWORD{BS_AUTORADIOBUTTON});
        break;
      case ItemKind::kTrackbar:
        EXPECT_EQ(cls, std::wstring(TRACKBAR_CLASSW));
        // TBS_VERT is in the mask but not in the expected value, so a vertical trackbar would
        // fail.
        EXPECT_EQ(style & (TBS_VERT | TBS_NOTICKS | TBS_BOTH), DWORD{TBS_NOTICKS | TBS_BOTH});
        break;
    }
    // The kinds that remain are all buttons, and they share these style bits. On a static or a
    // trackbar the same bits mean something else.
    if (item.kind != ItemKind::kTrackbar && item.kind != ItemKind::kStatic &&
        item.kind != ItemKind::kBitmapStatic) {
      EXPECT_EQ(_wcsicmp(cls.c_str(), L"Button"), 0);
      EXPECT_EQ((style & BS_BITMAP) != 0, item.has(kBitmapButton));
      EXPECT_EQ((style & BS_FLAT) != 0, item.has(kFlat));
    }
    EXPECT_EQ((style & WS_VISIBLE) != 0, item.has(kVisible));
    EXPECT_EQ((style & WS_DISABLED) != 0, item.has(kDisabled));
    EXPECT_EQ((style & WS_TABSTOP) != 0, item.has(kTabStop));
    EXPECT_EQ((style & WS_GROUP) != 0, item.has(kGroup));
    if (item.kind != ItemKind::kBitmapStatic && item.kind != ItemKind::kTrackbar) {
      // "&&" stays as the resource's own escape for a literal ampersand.
      EXPECT_EQ(windowText(c), std::string(item.text));
    }

    RECT r{};
    GetWindowRect(c, &r);
    // Treats the rectangle as two points and moves both from screen coordinates to the dialog's
    // client area, where the template's positions count.
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
    const RECT want = dialogUnits(item.x, item.y, item.width, item.height);
    EXPECT_EQ(r.left, want.left);
    EXPECT_EQ(r.top, want.top);
    // A bitmap static takes the size of its picture, which was checked above, so the template's
    // size is not compared.
    if (item.kind != ItemKind::kBitmapStatic) {
      // The size converts on its own, not as the far corner.
      const RECT size = dialogUnits(0, 0, item.width, item.height);
      // Rounding makes the difference: at 7 pixels per 4 units, x = 2 and width = 2 put the edges
      // at 4 and 7, which are 3 apart, while a width of 2 converted alone gives 4.
      EXPECT_EQ(r.right - r.left, size.right);
      EXPECT_EQ(r.bottom - r.top, size.bottom);
    }
  }
}

TEST_F(DialogResource, IsAThinBorderedPopupWithASystemMenuAndNoCaption) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_STYLE));
  EXPECT_NE(style & WS_POPUP, 0U);
  EXPECT_NE(style & WS_BORDER, 0U);
  EXPECT_NE(style & WS_SYSMENU, 0U);
  // A standard caption needs both WS_BORDER and WS_DLGFRAME, so a border without the dialog frame
  // has none.
  EXPECT_NE(style & WS_DLGFRAME, WS_DLGFRAME) << "no standard caption";
  EXPECT_EQ(style & WS_THICKFRAME, 0U);
  RECT client{};
  GetClientRect(dialog_, &client);
  // The template's width and height describe the client area, so the frame is left out of the
  // comparison.
  const RECT want = dialogUnits(0, 0, mainDialogTemplate().width, mainDialogTemplate().height);
  EXPECT_EQ(client.right, want.right);
  EXPECT_EQ(client.bottom, want.bottom);
  // The dialog font is the template's: its size decides every control's place.
  auto* font = reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  EXPECT_EQ(std::wstring(lf.lfFaceName), L"Segoe UI");
}

// ---------------------------------------------------------------------------------------
// The art: every bitmap and icon of the list is a resource of the declared size.

TEST(ArtResources, EveryListedBitmapAndIconSizeLoads) {
  std::ifstream list(QORVANE_ART_LIST);
  ASSERT_TRUE(list) << QORVANE_ART_LIST;
  int bitmaps = 0;
  int icons = 0;
  // A line reads "bitmap id width height" or "icon id size,size,...", for example "icon 7 16,32".
  // Lines that begin with any other word are passed over.
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    std::string kind;
    int id = 0;
    fields >> kind >> id;
    SCOPED_TRACE(line);
    if (kind == "bitmap") {
      int width = 0;
      int height = 0;
      fields >> width >> height;
      HBITMAP bitmap = loadMappedBitmap(id);
      ASSERT_NE(bitmap, nullptr);
      BITMAP info{};
      GetObjectW(bitmap, sizeof info, &info);
      EXPECT_EQ(info.bmWidth, width);
      EXPECT_EQ(info.bmHeight, height);
      // The loaded bitmap belongs to the caller, so each one is deleted before the next line.
      DeleteObject(bitmap);
      ++bitmaps;
    } else if (kind == "icon") {
      std::string sizes;
      fields >> sizes;
      for (std::size_t at = 0; at < sizes.size();) {
        const std::size_t comma = sizes.find(',', at);
        // For "16,32" the first pass reads 16 and moves to position 3. The second finds no comma,
        // and substr() cuts the oversized count at the end of the text, giving 32.
        const int size = std::stoi(sizes.substr(at, comma - at));
        HICON icon = loadIconResource(id, size);
        ASSERT_NE(icon, nullptr) << "size " << size;
        ICONINFO info{};
        // GetIconInfo makes new copies of the colour and mask bitmaps. Both must be deleted in
        // addition to destroying the icon.
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour{};
        GetObjectW(info.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
        at = comma == std::string::npos ? sizes.size() : comma + 1;
      }
      ++icons;
    }
  }
  // Without these counts, an empty list or one with changed keywords would pass with nothing
  // checked.
  EXPECT_GT(bitmaps, 0);
  EXPECT_GT(icons, 0);
}

TEST(ArtResources, TheManifestAsksForDpiAwarenessAndTheUsersOwnRights) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, resourceName(1), resourceName(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(self, found)));
  // The resource is raw bytes with no terminating zero, so its length must come from
  // SizeofResource.
  const std::string manifest(data, SizeofResource(self, found));
  EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/"
                          "WindowsSettings\">true</dpiAware>"),
            std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// The three-dimensional greys

TEST(ThreeDGreys, OnlyTheThreeKeyGreysBecomeTheirColours) {
  // The three channels differ in every colour, so a mix-up of red and blue would show:
  // colorRef(10, 20, 30) must be stored as the bytes 30, 20, 10.
  const ThreeDColours to{colorRef(10, 20, 30), colorRef(40, 50, 60), colorRef(70, 80, 90)};
  struct Case {
    std::array<std::uint8_t, 3> bgr;
    std::array<std::uint8_t, 3> want;
  };
  const Case cases[] = {
      {{128, 128, 128}, {30, 20, 10}},     // shadow
      {{192, 192, 192}, {60, 50, 40}},     // face
      {{223, 223, 223}, {90, 80, 70}},     // light
      {{129, 129, 129}, {129, 129, 129}},  // one step off a key
      {{192, 192, 191}, {192, 192, 191}},  // not a grey
      {{0, 0, 0}, {0, 0, 0}},
  };
  // Runs each case as a 24-bit and as a 32-bit pixel. The filler 0xEE makes any write to the
  // fourth byte visible.
  for (const int bytes : {3, 4}) {
    for (const Case& c : cases) {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(bytes), 0xEE);
      std::copy(c.bgr.begin(), c.bgr.end(), row.begin());
      mapThreeDGreys(row.data(), 1, 1, bytes, bytes, to);
      EXPECT_EQ(row[0], c.want[0]);
      EXPECT_EQ(row[1], c.want[1]);
      EXPECT_EQ(row[2], c.want[2]);
      if (bytes == 4) {
        EXPECT_EQ(row[3], 0xEE) << "the fourth byte is left alone";
      }
    }
  }
}

TEST(ThreeDGreys, ALoadedBitmapShowsTheFaceColourWhereItsArtHasTheFaceKey) {
  // The icon-button art is drawn on the face key (192, 192, 192); its corners are background.
  HBITMAP bitmap = loadMappedBitmap(bmp::kAuxOn);
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // GetPixel and GetSysColor both return a COLORREF, so the values compare directly, whatever
  // colours the user has set.
  EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_3DFACE));
  // The bitmap has to leave the device context before it is deleted, since a bitmap that is still
  // selected cannot be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  // An id without a bitmap gives null.
  EXPECT_EQ(loadMappedBitmap(9999), nullptr);
}

// ---------------------------------------------------------------------------------------
// The resource script and the icon file

TEST(ResourceScript, TextsBecomeWideLiteralsTheCompilerReadsBack) {
  struct Case {
    const char* utf8;
    const char* literal;
  };
  // The right-hand side is a raw string, so it shows the script text exactly: a quote is doubled,
  // a backslash is doubled and a line break becomes the two characters \n. For the surrogate pair,
  // U+1F5D5 less 0x10000 is 0xF5D5; its upper bits 0x3D give D83D and its lower ten bits 0x1D5
  // give DDD5.
  const Case cases[] = {
      {"Save && Exit", R"(L"Save && Exit")"},    // the resource's own ampersand escape
      {"\u2715", R"(L"\x2715")"},                // one UTF-16 unit
      {"\U0001F5D5", R"(L"\xD83D\xDDD5")"},      // a surrogate pair
      {"\u2715B1", R"(L"\x2715\x0042\x0031")"},  // hex digits after an escape are escaped
      {"\u2715x", R"(L"\x2715x")"},              // other letters are not
      {"a\"b\\c", R"(L"a""b\\c")"},
      {"Box\nPL7Q20", R"(L"Box\nPL7Q20")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rc::wideLiteral(c.utf8), c.literal) << c.utf8;
  }
}

TEST(IconFile, WindowsDrawsOurIconWithItsTransparency) {
  // 16 x 16: opaque red left half, transparent right half, one opaque blue pixel at (15, 0).
  std::vector<std::uint32_t> small(16 * 16);
  // Pixels are 0xAARRGGBB with the top row first, so index 15, set below, is the right end of the
  // top row.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      small[static_cast<std::size_t>(y * 16 + x)] = x < 8 ? 0xFFFF0000U : 0x00000000U;
    }
  }
  small[15] = 0xFF0000FFU;
  // The two sizes differ in colour, so a probe also shows whether Windows picked the right entry
  // from the file.
  std::vector<std::uint32_t> large(32 * 32, 0xFF00FF00U);  // opaque green
  const std::vector<ico::Entry> entries = {{16, 16, ico::dibImage(16, 16, small)},
                                           {32, 32, ico::dibImage(32, 32, large)}};
  const std::vector<std::uint8_t> bytes = ico::iconFile(entries);
  ASSERT_FALSE(bytes.empty());
  const auto path = std::filesystem::temp_directory_path() / "qorvane-icon-test.ico";
  {
    // The inner block closes the stream, so the whole icon is on disk before LoadImageW opens it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const struct {
    int size;
    int x;
    int y;
    std::uint32_t want;
  } probes[] = {
      {16, 2, 8, 0xFF0000},   // red
      {16, 12, 8, 0x808080},  // the grey canvas shows through
      {16, 15, 0, 0x0000FF},  // top row stays at the top: rows are stored bottom-up
      {32, 20, 20, 0x00FF00},
  };
  for (const auto& p : probes) {
    HICON icon = static_cast<HICON>(
        LoadImageW(nullptr, path.wstring().c_str(), IMAGE_ICON, p.size, p.size, LR_LOADFROMFILE));
    ASSERT_NE(icon, nullptr);
    Canvas canvas(p.size, p.size);
    // A known grey lies under the icon, so a transparent pixel must read 0x808080 and not some
    // leftover value.
    canvas.fill(colorRef(128, 128, 128));
    DrawIconEx(canvas.dc(), 0, 0, icon, p.size, p.size, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(canvas.rgb(p.x, p.y), p.want) << "size " << p.size << " at " << p.x << "," << p.y;
    DestroyIcon(icon);
  }
  std::filesystem::remove(path);

  EXPECT_TRUE(ico::dibImage(0, 16, {}).empty());
  // 1024 pixels are offered where 16 x 16 needs 256. Like the zero width above, this gives an
  // empty result.
  EXPECT_TRUE(ico::dibImage(16, 16, large).empty()) << "pixel count must match the size";
}

}  // namespace
}  // namespace qorvane::ui::win32
