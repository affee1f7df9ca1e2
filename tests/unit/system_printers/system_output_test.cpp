/*
 * Tests the system output path. find_printer matches names byte for byte. print_raw sends bytes
 * through the spooler in chunks and cleans up after each failure. print_image_gdi binarises the
 * raster and splits it into driver pages scaled to the paper. run_print_job checks the raster
 * first, then prints each copy and lists printers again for every copy. Each test scripts a
 * FakePrinterSystem and compares its recorded call sequence with the expected one, so the order of
 * calls is part of what is checked.
 */
#include <gtest/gtest.h>

#include "fake_printer_system.hpp"
#include "printing/escpos.hpp"
#include "printing/system_output.hpp"

using namespace zavo_crm_lib;
using zavo_test::FakePrinterSystem;
using Calls = std::vector<std::string>;

namespace {

// A receipt raster: white with a dark diagonal band, so it is never blank.
ReceiptImage receipt(std::uint64_t width, std::uint64_t height) {
  // Every pixel starts at 255 (white); the two loops below then add dark pixels.
  ReceiptImage img{width, height, std::vector<std::uint8_t>(width * height, 255)};
  // Row y's dark pixel sits at column y % width, so a test can tell which source row reached a
  // page: with width 576, row 600 is dark at column 24.
  for (std::uint64_t y = 0; y < height; ++y) img.pixels[y * width + (y % width)] = 0;
  // The first 40 bytes of row 0 get value 10, below the 160 threshold, so they print dark.
  for (std::uint64_t i = 0; i < 40; ++i) img.pixels[i] = 10;
  return img;
}

std::vector<std::uint8_t> bytes_of(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  // The value depends on both i and i / 256, so a dropped or reordered chunk would not compare
  // equal: i = 300 gives (2100 + 1) mod 256 = 53.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return b;
}

// --- find_printer -------------------------------------------------------------------------------

struct FindCase {
  std::string name;
  bool found;
};

class FindPrinter : public testing::TestWithParam<FindCase> {};

TEST_P(FindPrinter, ExactBytesOnly) {
  FakePrinterSystem sys;
  // The installed names include a Cyrillic name and a 256-byte name, and the table probes case,
  // surrounding blanks, the empty name and one byte more than 256.
  sys.installed({"XP-80C", "Термо-58", std::string(256, 'p')});
  auto s = find_printer(sys, GetParam().name);
  if (GetParam().found) {
    EXPECT_TRUE(s.ok()) << s.error();
  } else {
    ASSERT_FALSE(s.ok());
    // Every name that does not match gives this same text.
    EXPECT_EQ(s.error(), "Printer is unavailable");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FindPrinter, testing::Values(
    FindCase{"XP-80C", true},
    FindCase{"xp-80c", false},
    FindCase{" XP-80C", false},
    FindCase{"XP-80C ", false},
    FindCase{"", false},
    FindCase{"Термо-58", true},
    FindCase{"термо-58", false},
    FindCase{std::string(256, 'p'), true},
    FindCase{std::string(257, 'p'), false}));

TEST(FindPrinter, AnUnreadableListLetsThePrinterDecide) {
  FakePrinterSystem sys;
  sys.detailed = err("down");
  sys.names = err("down");
  // With both listings failing, find_printer reports success without any match.
  EXPECT_TRUE(find_printer(sys, "anything").ok());

  // print_raw then goes on to open the printer, whose failure is the answer.
  sys.open_fails = true;
  auto s = print_raw(sys, "anything", bytes_of(10));
  EXPECT_EQ(s.error(), "Unable to open printer");
  // Only the open was attempted; nothing else reached the spooler.
  EXPECT_EQ(sys.calls, (Calls{"open anything"}));
}

// --- print_raw ----------------------------------------------------------------------------------

struct ChunkCase {
  std::size_t size;
  std::vector<std::size_t> writes;
};

class RawChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(RawChunks, WritesAtMost64KiBPerCall) {
  FakePrinterSystem sys;
  sys.installed({"XP"});
  const auto bytes = bytes_of(GetParam().size);
  ASSERT_TRUE(print_raw(sys, "XP", bytes).ok());
  EXPECT_EQ(sys.writes, GetParam().writes);
  EXPECT_EQ(sys.written, bytes);
  EXPECT_EQ(sys.calls.front(), "open XP");
  EXPECT_EQ(sys.calls[1], "start_doc ZAVO receipt RAW");
  EXPECT_EQ(sys.calls[2], "start_page");
  // open, start_doc with name "ZAVO receipt" and type RAW, and start_page come first; end_page,
  // end_doc and close come last, with the writes between them.
  EXPECT_EQ(Calls(sys.calls.end() - 3, sys.calls.end()), (Calls{"end_page", "end_doc", "close"}));
}

// 200000 = 3 × 65536 + 3392, so the last write carries the remainder.
INSTANTIATE_TEST_SUITE_P(Table, RawChunks, testing::Values(
    ChunkCase{1, {1}},
    ChunkCase{65536, {65536}},
    ChunkCase{65537, {65536, 1}},
    ChunkCase{200000, {65536, 65536, 65536, 3392}}));

struct RawFailure {
  const char* what;
  std::string failing_call;
  std::optional<std::size_t> failing_write;
  std::optional<std::size_t> short_write;
  bool open_fails;
  std::string text;
  Calls calls;
};

// gtest uses this overload to name each table case by its what text.
void PrintTo(const RawFailure& f, std::ostream* os) { *os << f.what; }

class RawFailures : public testing::TestWithParam<RawFailure> {};

TEST_P(RawFailures, GiveTheTextAndCleanUpAsTheSpoolerNeeds) {
  const auto& f = GetParam();
  FakePrinterSystem sys;
  sys.installed({"XP"});
  sys.failing_call = f.failing_call;
  sys.failing_write = f.failing_write;
  sys.short_write = f.short_write;
  sys.open_fails = f.open_fails;
  // 70000 bytes need two writes, of 65536 and 4464 bytes, so "second write fails" hits the last
  // chunk.
  auto s = print_raw(sys, "XP", bytes_of(70000));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), f.text);
  EXPECT_EQ(sys.calls, f.calls);
}

// After a failed start_doc only close follows. After a failed start_page, end_doc then close
// follow. After a failed or short write, no further write and no end_page are sent, only end_doc
// and close. A refused end_doc still gets close.
INSTANTIATE_TEST_SUITE_P(Table, RawFailures, testing::Values(
    RawFailure{"open", "", {}, {}, true, "Unable to open printer", {"open XP"}},
    RawFailure{"start_doc", "start_doc", {}, {}, false, "Unable to start print job",
               {"open XP", "start_doc ZAVO receipt RAW", "close"}},
    RawFailure{"start_page", "start_page", {}, {}, false, "Unable to start receipt page",
               {"open XP", "start_doc ZAVO receipt RAW", "start_page", "end_doc", "close"}},
    RawFailure{"second write fails", "", 1, {}, false, "Printer rejected the receipt",
               {"open XP", "start_doc ZAVO receipt RAW", "start_page", "write", "write", "end_doc", "close"}},
    RawFailure{"first write is short", "", {}, 0, false, "Printer rejected the receipt",
               {"open XP", "start_doc ZAVO receipt RAW", "start_page", "write", "end_doc", "close"}},
    RawFailure{"the finished document is refused", "end_doc", {}, {}, false, "Printer rejected the receipt",
               {"open XP", "start_doc ZAVO receipt RAW", "start_page", "write", "write", "end_page", "end_doc",
                "close"}}));

TEST(PrintRaw, AnUnknownPrinterIsNeverOpened) {
  FakePrinterSystem sys;
  sys.installed({"XP-80C"});
  auto s = print_raw(sys, "xp-80c", bytes_of(10));
  // find_printer fails before any spooler call, so the fake records nothing.
  EXPECT_EQ(s.error(), "Printer is unavailable");
  EXPECT_TRUE(sys.calls.empty());
}

// --- print_image_gdi ----------------------------------------------------------------------------

struct Page {
  // Page holds the source rows drawn on one driver page and the destination width and height they
  // were stretched to.
  std::uint32_t rows;
  std::int64_t dest_width;
  std::int64_t dest_height;
  bool operator==(const Page&) const = default;
};

void PrintTo(const Page& p, std::ostream* os) { *os << p.rows << " rows -> " << p.dest_width << "x" << p.dest_height; }

struct LayoutCase {
  const char* what;
  std::uint64_t width, height;
  int dpi, horz, vert;
  // The paper width in millimetres; dpi, horz and vert become the fake's LOGPIXELSX, HORZRES and
  // VERTRES.
  std::uint16_t mm;
  std::vector<Page> pages;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class ImageLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ImageLayout, ScalesToThePaperAndSplitsIntoDriverPages) {
  const auto& c = GetParam();
  FakePrinterSystem sys;
  sys.installed({"Thermal"});
  sys.log_pixels_x = c.dpi;
  sys.horz_res = c.horz;
  sys.vert_res = c.vert;
  const auto img = receipt(c.width, c.height);
  auto s = print_image_gdi(sys, "Thermal", img.width, img.height, img.pixels, c.mm);
  ASSERT_TRUE(s.ok()) << s.error();
  std::vector<Page> pages;
  std::uint64_t first_row = 0;
  for (const auto& st : sys.stretches) {
    pages.push_back(Page{st.rows, st.dest.width, st.dest.height});
    EXPECT_EQ(st.dest.x, 0);
    EXPECT_EQ(st.dest.y, 0);
    EXPECT_EQ(st.width, c.width);
    // Each page carries the next rows of the raster: the dark pixel of row y sits at column y % width.
    ASSERT_EQ(st.pixels.size(), st.width * st.rows * 4);
    // Only every 97th row of the page is sampled.
    for (std::uint32_t r = 0; r < st.rows; r += 97) {
      const std::uint64_t y = first_row + r;
      // The first byte of the dark pixel's four bytes must be 0 (black).
      EXPECT_EQ(st.pixels[(r * st.width + y % c.width) * 4], 0) << "row " << y;
    }
    first_row += st.rows;
  }
  EXPECT_EQ(pages, c.pages);
  // The pages together cover every raster row exactly once.
  EXPECT_EQ(first_row, c.height);

  Calls expected{"create_dc Thermal", "set_stretch_mode", "start_doc ZAVO receipt"};
  // Between start_doc and end_doc, each page adds one start_page, stretch, end_page triple.
  for (std::size_t i = 0; i < c.pages.size(); ++i) expected.insert(expected.end(), {"start_page", "stretch", "end_page"});
  expected.insert(expected.end(), {"end_doc", "delete_dc"});
  EXPECT_EQ(sys.calls, expected);
}

// W = round(dpi × mm / 25.4), lowered to HORZRES; s = W / raster width; a page holds floor(VERTRES
// / s) rows, at least one, drawn round(rows × s) tall. In the third case s = 1.125, so a page
// holds floor(2666.7) = 2666 rows drawn 2999 tall; the rest are 334 rows drawn round(375.75) = 376
// tall.
INSTANTIATE_TEST_SUITE_P(Table, ImageLayout, testing::Values(
    // 203 dpi, 72 mm printable (576 px), 80 mm paper: W = 639 lowered to 576, s = 1.
    LayoutCase{"7,000 rows over 3,000-row pages", 576, 7000, 203, 576, 3000, 80,
               {{3000, 576, 3000}, {3000, 576, 3000}, {1000, 576, 1000}}},
    // The same printer with a 384-dot raster: s = 1.5, R = 2,000, D = 3,000 for a full page.
    LayoutCase{"58 mm raster on an 80 mm printer", 384, 5000, 203, 576, 3000, 80,
               {{2000, 576, 3000}, {2000, 576, 3000}, {1000, 576, 1500}}},
    // W = round(203 x 58 / 25.4) = 464 is above HORZRES 432: stretched to 432, s = 1.125.
    LayoutCase{"printable width below the paper", 384, 3000, 203, 432, 3000, 58,
               {{2666, 432, 2999}, {334, 432, 376}}},
    // 58 mm paper on an 80 mm printer: W = 464, s = 464 / 576.
    LayoutCase{"paper narrower than the printable width", 576, 4000, 203, 576, 3000, 58,
               {{3724, 464, 3000}, {276, 464, 222}}},
    // V below s: one row per page; D = round(1,890 / 384) = 5.
    LayoutCase{"page shorter than one scaled row", 384, 3, 600, 5000, 3, 80,
               {{1, 1890, 5}, {1, 1890, 5}, {1, 1890, 5}}},
    // s = 1.5 and one row per page: D = 1.5 rounds half away from zero to 2.
    LayoutCase{"half a pixel rounds up", 384, 2, 203, 576, 1, 80, {{1, 576, 2}, {1, 576, 2}}}));

TEST(PrintImage, BinarisesAt160IntoBlueGreenRedReserved) {
  FakePrinterSystem sys;
  sys.installed({"T"});
  auto img = receipt(384, 30);
  // Input 159 and 0 must come out black, 160 and 255 white: values below 160 are dark.
  img.pixels[0] = 159;
  img.pixels[1] = 160;
  img.pixels[2] = 0;
  img.pixels[3] = 255;
  ASSERT_TRUE(print_image_gdi(sys, "T", img.width, img.height, img.pixels, 80).ok());
  // 30 rows fit on one 3000-row page, so there is a single stretch.
  ASSERT_EQ(sys.stretches.size(), 1u);
  const auto& px = sys.stretches[0].pixels;
  EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.begin() + 16),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0}));
  // The fourth byte of every output pixel is 0.
  for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 0);
}

struct ImageFailure {
  const char* what;
  std::string failing_call;
  std::size_t failing_page;
  int dpi, horz, vert;
  bool open_fails;
  std::string text;
  Calls tail;  // the last calls
};

void PrintTo(const ImageFailure& f, std::ostream* os) { *os << f.what; }

class ImageFailures : public testing::TestWithParam<ImageFailure> {};

TEST_P(ImageFailures, AbortTheDocumentAndDeleteTheContext) {
  const auto& f = GetParam();
  FakePrinterSystem sys;
  sys.installed({"T"});
  sys.failing_call = f.failing_call;
  sys.failing_page = f.failing_page;
  sys.log_pixels_x = f.dpi;
  sys.horz_res = f.horz;
  sys.vert_res = f.vert;
  sys.open_fails = f.open_fails;
  const auto img = receipt(576, 2500);  // three pages of at most 1,000 rows
  auto s = print_image_gdi(sys, "T", img.width, img.height, img.pixels, 80);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), f.text);
  ASSERT_GE(sys.calls.size(), f.tail.size());
  EXPECT_EQ(Calls(sys.calls.end() - static_cast<std::ptrdiff_t>(f.tail.size()), sys.calls.end()), f.tail);
  // Each failure after the context exists ends with exactly one abort_doc and one delete_dc, even
  // after a failed end_doc; a failed create_dc leaves nothing to abort.
  EXPECT_EQ(sys.count("abort_doc"), f.open_fails ? 0u : 1u);
  EXPECT_EQ(sys.count("delete_dc"), f.open_fails ? 0u : 1u);
}

// Any zero device cap fails before set_stretch_mode. failing_page counts ended pages, so "second
// start page" fails right after the first end_page, and "third end page" fails on the last of the
// three pages.
INSTANTIATE_TEST_SUITE_P(Table, ImageFailures, testing::Values(
    ImageFailure{"no device context", "", 0, 203, 576, 1000, true, "Unable to open printer driver", {"create_dc T"}},
    ImageFailure{"VERTRES 0", "", 0, 203, 576, 0, false, "Invalid printer dimensions",
                 {"create_dc T", "abort_doc", "delete_dc"}},
    ImageFailure{"no resolution", "", 0, 0, 576, 1000, false, "Invalid printer dimensions",
                 {"create_dc T", "abort_doc", "delete_dc"}},
    ImageFailure{"HORZRES 0", "", 0, 203, 0, 1000, false, "Invalid printer dimensions",
                 {"create_dc T", "abort_doc", "delete_dc"}},
    ImageFailure{"start doc", "start_doc", 0, 203, 576, 1000, false, "Unable to start print job",
                 {"set_stretch_mode", "start_doc ZAVO receipt", "abort_doc", "delete_dc"}},
    ImageFailure{"second start page", "start_page", 1, 203, 576, 1000, false, "Unable to start receipt page",
                 {"end_page", "start_page", "abort_doc", "delete_dc"}},
    ImageFailure{"stretch", "stretch", 0, 203, 576, 1000, false, "Printer driver rejected receipt image",
                 {"start_page", "stretch", "abort_doc", "delete_dc"}},
    ImageFailure{"third end page", "end_page", 2, 203, 576, 1000, false, "Unable to finish receipt page",
                 {"stretch", "end_page", "abort_doc", "delete_dc"}},
    ImageFailure{"end doc", "end_doc", 0, 203, 576, 1000, false, "Unable to finish print job",
                 {"end_page", "end_doc", "abort_doc", "delete_dc"}}));

// --- run_print_job ------------------------------------------------------------------------------

SystemPrintJob job(bool raw, std::uint8_t copies, ReceiptImage img) {
  SystemPrintJob j;
  // Every job targets "XP" on 80 mm paper; only raw, copies and image vary.
  j.printer_name = "XP";
  j.image = std::move(img);
  j.raw = raw;
  j.copies = copies;
  j.width_mm = 80;
  return j;
}

TEST(RunPrintJob, RefusedRastersStopBeforeAnyPrinterIsLookedUp) {
  struct Case {
    bool raw;
    ReceiptImage image;
    const char* text;
  };
  // blank is all white (255); wrong_width is 500 dots wide, while the 576 and 384 rasters used
  // elsewhere are accepted.
  ReceiptImage blank{576, 100, std::vector<std::uint8_t>(57600, 255)};
  ReceiptImage wrong_width{500, 100, std::vector<std::uint8_t>(50000, 0)};
  for (const auto& c : std::vector<Case>{{true, wrong_width, "Invalid receipt dimensions"},
                                         {true, blank, "Blank receipt"},
                                         {false, wrong_width, "Invalid receipt dimensions"},
                                         {false, blank, "Blank receipt"}}) {
    FakePrinterSystem sys;
    sys.installed({"XP"});
    auto s = run_print_job(sys, job(c.raw, 2, c.image));
    EXPECT_EQ(s.error(), c.text);
    // No listing and no call show the raster is checked before find_printer.
    EXPECT_EQ(sys.listings, 0);
    EXPECT_TRUE(sys.calls.empty());
  }
}

TEST(RunPrintJob, RawCopiesSendTheSameEncodedBytesAndListAgainEachTime) {
  FakePrinterSystem sys;
  sys.installed({"XP"});
  const auto img = receipt(576, 600);
  ASSERT_TRUE(run_print_job(sys, job(true, 3, img)).ok());
  // The expected output is prepare_receipt_raster's encoding of the same image, repeated once per
  // copy.
  auto encoded = prepare_receipt_raster(img);
  ASSERT_TRUE(encoded.ok());
  std::vector<std::uint8_t> three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), encoded->begin(), encoded->end());
  EXPECT_EQ(sys.written, three);
  EXPECT_EQ(sys.count("open XP"), 3u);
  // Three listings for three copies: the printer is looked up again before each copy.
  EXPECT_EQ(sys.listings, 3);
}

TEST(RunPrintJob, TheFirstFailingCopyEndsTheJob) {
  for (bool raw : {true, false}) {
    FakePrinterSystem sys;
    sys.installed({"XP"});
    // The second open of either layer fails.
    sys.failing_open = 1;
    auto s = run_print_job(sys, job(raw, 3, receipt(384, 400)));
    EXPECT_EQ(s.error(), raw ? "Unable to open printer" : "Unable to open printer driver");
    // The first copy was printed completely, the third never started.
    EXPECT_EQ(sys.opens, 2u);
    // The only end_doc comes from the first copy.
    EXPECT_EQ(sys.count("end_doc"), 1u);
  }
}

TEST(RunPrintJob, ImageCopiesEachDrawTheWholeReceipt) {
  FakePrinterSystem sys;
  sys.installed({"XP"});
  ASSERT_TRUE(run_print_job(sys, job(false, 2, receipt(576, 7000))).ok());
  EXPECT_EQ(sys.count("create_dc XP"), 2u);
  // 7000 rows at s = 1 over 3000-row pages make three pages, so two copies give six end_page
  // calls.
  EXPECT_EQ(sys.count("end_page"), 6u);
  EXPECT_EQ(sys.count("end_doc"), 2u);
  EXPECT_EQ(sys.listings, 2);
}

}  // namespace
