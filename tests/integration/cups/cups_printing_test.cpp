// System printing through a real, private cupsd: queues whose devices are TCP listeners of the test.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <fstream>

#include "platform/cups_printer_system.hpp"
#include "printing/escpos.hpp"
#include "printing/system_output.hpp"
#include "printing/system_printers.hpp"
#include "private_cupsd.hpp"

using namespace zavo_crm_lib;
using namespace zavo_test;

namespace {

// The queues of every test: a raw queue (the default destination), a raw queue with a Cyrillic
// name, a 203 dpi image queue of 576 x 3000 device pixels, and a print-to-file queue.
constexpr const char* kRaw = "ZAVO-Raw";
constexpr const char* kCyrillic = "Термо-58";
constexpr const char* kImage = "ZAVO-Image";
constexpr const char* kFile = "Print-To-File";

class CupsFixture : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    cupsd_ = PrivateCupsd::start(error);
    ASSERT_TRUE(cupsd_) << error;
    ASSERT_TRUE(cupsd_->add_raw_queue(kRaw, raw_sink_.port()));
    ASSERT_TRUE(cupsd_->add_raw_queue(kCyrillic, cyrillic_sink_.port()));
    ASSERT_TRUE(cupsd_->add_image_queue(kImage, image_sink_.port(), 203, 576, 3000));
    ASSERT_EQ(cupsd_->client({"lpadmin", "-p", kFile, "-E", "-v", "file:///dev/null", "-m", "raw"}), 0);
    ASSERT_EQ(cupsd_->client({"lpadmin", "-d", kRaw}), 0);
    printers_ = std::make_unique<CupsPrinterSystem>(CupsServer{cupsd_->socket_path()});
  }
  void TearDown() override {
    printers_.reset();
    cupsd_.reset();
  }

  std::unique_ptr<PrivateCupsd> cupsd_;
  TcpSink raw_sink_, cyrillic_sink_, image_sink_;
  std::unique_ptr<CupsPrinterSystem> printers_;
};

// A receipt raster: a white page with a dark frame, a diagonal and a block every 500 rows, so that
// misplaced or lost rows show.
ReceiptImage receipt(std::uint64_t width, std::uint64_t height) {
  ReceiptImage img{width, height, std::vector<std::uint8_t>(width * height, 255)};
  for (std::uint64_t y = 0; y < height; ++y) {
    img.pixels[y * width] = 0;
    img.pixels[y * width + width - 1] = 0;
    img.pixels[y * width + (y * 7) % width] = 20;
    if (y % 500 < 40)
      for (std::uint64_t x = 100; x < 200; ++x) img.pixels[y * width + x] = 100;
  }
  return img;
}

SystemPrintJob job(const std::string& name, bool raw, std::uint8_t copies, ReceiptImage img) {
  SystemPrintJob j;
  j.printer_name = name;
  j.image = std::move(img);
  j.width_mm = 80;
  j.raw = raw;
  j.copies = copies;
  return j;
}

std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// pdfinfo's "Pages:" and "Page size:" lines of a PDF.
struct PdfInfo {
  int pages = 0;
  double width_pt = 0;
  double height_pt = 0;
};

PdfInfo pdf_info(const std::string& pdf, const std::string& dir) {
  const std::string path = dir + "/received.pdf";
  std::ofstream(path, std::ios::binary) << pdf;
  std::string out;
  run_program({"pdfinfo", path}, {}, &out);
  PdfInfo info;
  if (auto p = out.find("Pages:"); p != std::string::npos) info.pages = std::atoi(out.c_str() + p + 6);
  if (auto p = out.find("Page size:"); p != std::string::npos)
    std::sscanf(out.c_str() + p + 10, " %lf x %lf", &info.width_pt, &info.height_pt);
  return info;
}

// The "type" and "bpc" columns of `pdfimages -list` for every image of the PDF written by pdf_info.
std::vector<std::string> image_kinds(const std::string& dir) {
  std::string out;
  run_program({"pdfimages", "-list", dir + "/received.pdf"}, {}, &out);
  std::vector<std::string> kinds;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, num, type, width, height, color, comp, bpc;
    if (!(fields >> page >> num >> type >> width >> height >> color >> comp >> bpc)) continue;
    if (page.empty() || !std::isdigit(static_cast<unsigned char>(page[0]))) continue;
    kinds.push_back(type + " " + bpc);
  }
  return kinds;
}

// One page of the PDF rendered as grey pixels on the printer's grid of 576 x 3000 device pixels (a
// binary PGM from pdftoppm).
struct Grey {
  int width = 0, height = 0;
  std::string pixels;
  bool dark(int x, int y) const { return static_cast<unsigned char>(pixels[y * width + x]) < 128; }
};

Grey render_page(const std::string& dir, int page) {
  const std::string prefix = dir + "/page";
  run_program({"pdftoppm", "-gray", "-scale-to-x", "576", "-scale-to-y", "3000", "-aa", "no", "-aaVector", "no", "-f",
               std::to_string(page), "-l", std::to_string(page), "-singlefile", dir + "/received.pdf", prefix},
              {});
  std::ifstream in(prefix + ".pgm", std::ios::binary);
  std::string magic;
  Grey g;
  int maxval = 0;
  in >> magic >> g.width >> g.height >> maxval;
  in.get();
  g.pixels.assign(std::istreambuf_iterator<char>(in), {});
  return g;
}

TEST_F(CupsFixture, ListsTheQueuesWithDriverPortDefaultAndClass) {
  auto list = list_system_printers(printers_->directory());
  ASSERT_TRUE(list.ok()) << list.error();
  auto find = [&](const std::string& name) -> const SystemPrinter* {
    for (const auto& p : *list)
      if (p.name == name) return &p;
    return nullptr;
  };
  ASSERT_EQ(list->size(), 4u);
  const auto* raw = find(kRaw);
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, (SystemPrinter{kRaw, true, "Local Raw Printer", "socket://127.0.0.1:" + std::to_string(raw_sink_.port()),
                                 PrinterClass::Other, false}));
  const auto* cyrillic = find(kCyrillic);
  ASSERT_TRUE(cyrillic);
  EXPECT_FALSE(cyrillic->is_default);
  EXPECT_EQ(cyrillic->printer_class, PrinterClass::Receipt);
  const auto* image = find(kImage);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->driver, "Test Thermal 80mm");
  EXPECT_EQ(image->printer_class, PrinterClass::Receipt);
  const auto* file = find(kFile);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->port, "file:///dev/null");
  EXPECT_EQ(file->printer_class, PrinterClass::Virtual);
}

TEST_F(CupsFixture, RawCopiesArriveByteForByte) {
  const auto img = receipt(576, 2000);  // 144,000 bytes of raster: three spooler writes per copy
  auto encoded = prepare_receipt_raster(img);
  ASSERT_TRUE(encoded.ok());
  auto s = run_print_job(*printers_, job(kRaw, true, 2, img));
  ASSERT_TRUE(s.ok()) << s.error();
  const auto received = raw_sink_.wait_for(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(received[0] == as_text(*encoded)) << received[0].size() << " bytes, expected " << encoded->size();
  EXPECT_TRUE(received[1] == as_text(*encoded));
}

TEST_F(CupsFixture, ANonAsciiQueueNameReachesItsQueue) {
  const auto img = receipt(384, 300);
  auto s = run_print_job(*printers_, job(kCyrillic, true, 1, img));
  ASSERT_TRUE(s.ok()) << s.error();
  const auto received = cyrillic_sink_.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0] == as_text(*prepare_receipt_raster(img)));
}

TEST_F(CupsFixture, TheImageQueueReportsItsResolutionAndPrintableArea) {
  auto dc = printers_->device_contexts().create_dc(kImage);
  ASSERT_TRUE(dc);
  EXPECT_EQ(dc->device_caps(DeviceCap::LogPixelsX), 203);
  EXPECT_EQ(dc->device_caps(DeviceCap::HorzRes), 576);
  EXPECT_EQ(dc->device_caps(DeviceCap::VertRes), 3000);
  dc->delete_dc();
}

TEST_F(CupsFixture, ImageOutputArrivesAsPdfPagedByTheDriverPageHeight) {
  // 7,000 rows over 3,000-row pages: three pages of 3,000, 3,000 and 1,000 rows at one device pixel
  // per raster dot.
  const auto img = receipt(576, 7000);
  auto s = run_print_job(*printers_, job(kImage, false, 1, img));
  ASSERT_TRUE(s.ok()) << s.error();
  const auto received = image_sink_.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  ASSERT_TRUE(received[0].starts_with("%PDF-")) << received[0].substr(0, 40);
  const auto info = pdf_info(received[0], cupsd_->dir());
  EXPECT_EQ(info.pages, 3);
  EXPECT_NEAR(info.width_pt, 576 * 72.0 / 203, 0.1);
  EXPECT_NEAR(info.height_pt, 3000 * 72.0 / 203, 0.1);
  // The black-and-white pages travel as 1-bit stencils, not as colour images.
  EXPECT_EQ(image_kinds(cupsd_->dir()), (std::vector<std::string>{"stencil 1", "stencil 1", "stencil 1"}));

  // The last page holds raster rows 6,000 to 6,999 at its top and nothing below them.
  const auto page = render_page(cupsd_->dir(), 3);
  ASSERT_EQ(page.width, 576);
  ASSERT_EQ(page.height, 3000);
  int mismatches = 0;
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 576; ++x)
      mismatches += page.dark(x, y) != (img.pixels[(6000 + y) * 576 + x] < 160);
  EXPECT_LT(mismatches, 576 * 1000 / 200) << "more than 0.5% of the pixels differ";
  int dark_below = 0;
  for (int y = 1010; y < 3000; ++y)
    for (int x = 0; x < 576; ++x) dark_below += page.dark(x, y);
  EXPECT_EQ(dark_below, 0);
}

TEST_F(CupsFixture, ABitmapWithGreyIsDrawnAsAnImageOfItsColours) {
  // The device-context layer on its own: a bitmap that is not only black and white keeps its colours.
  auto dc = printers_->device_contexts().create_dc(kImage);
  ASSERT_TRUE(dc);
  std::vector<std::uint8_t> pixels(576 * 100 * 4, 255);
  for (std::size_t i = 0; i < 576 * 50 * 4; i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 128;
  ASSERT_GE(dc->start_doc("ZAVO receipt"), 1);
  ASSERT_GE(dc->start_page(), 1);
  ASSERT_GE(dc->stretch_bitmap(DeviceRect{0, 0, 576, 100}, Bitmap32{576, 100, pixels}), 1);
  ASSERT_GE(dc->end_page(), 1);
  ASSERT_GE(dc->end_doc(), 1);
  dc->delete_dc();
  const auto received = image_sink_.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(pdf_info(received[0], cupsd_->dir()).pages, 1);
  EXPECT_EQ(image_kinds(cupsd_->dir()), (std::vector<std::string>{"image 8"}));
  const auto page = render_page(cupsd_->dir(), 1);
  ASSERT_EQ(page.width, 576);
  const auto grey = static_cast<unsigned char>(page.pixels[10 * 576 + 10]);
  EXPECT_TRUE(grey > 100 && grey < 160) << int(grey);
  EXPECT_EQ(static_cast<unsigned char>(page.pixels[70 * 576 + 10]), 255);
}

TEST_F(CupsFixture, ANarrowRasterIsStretchedToThePaperWidth) {
  // 384 dots on 576 device pixels: s = 1.5, so 2,000 rows fill a 3,000-pixel page; 2,500 rows
  // make two pages, the second 750 pixels high.
  const auto img = receipt(384, 2500);
  auto s = run_print_job(*printers_, job(kImage, false, 1, img));
  ASSERT_TRUE(s.ok()) << s.error();
  const auto received = image_sink_.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(pdf_info(received[0], cupsd_->dir()).pages, 2);
  const auto page = render_page(cupsd_->dir(), 2);
  ASSERT_EQ(page.width, 576);
  // The frame of the raster now runs down both edges of the paper, for 750 pixels.
  EXPECT_TRUE(page.dark(0, 10) && page.dark(575, 10) && page.dark(0, 740) && page.dark(575, 740));
  EXPECT_FALSE(page.dark(0, 760) || page.dark(575, 760));
}

TEST_F(CupsFixture, NamesThatAreNotExactlyAQueueAreUnavailable) {
  for (const std::string& name : std::vector<std::string>{"zavo-raw", "ZAVO-RAW", " ZAVO-Raw", "ZAVO-Raw ", "ZAVO-Raw/../Print-To-File",
                                 "ZAVO-Raw@127.0.0.1", "термо-58", std::string(256, 'p'), std::string(257, 'p')}) {
    for (bool raw : {true, false}) {
      auto s = run_print_job(*printers_, job(name, raw, 1, receipt(576, 200)));
      EXPECT_EQ(s.error(), "Printer is unavailable") << name;
    }
  }
  EXPECT_TRUE(cupsd_->jobs().empty());
}

TEST_F(CupsFixture, AQueueThatVanishesAfterTheListCannotBeOpened) {
  ASSERT_TRUE(cupsd_->add_raw_queue("Gone", raw_sink_.port()));
  ASSERT_TRUE(find_printer(*printers_, "Gone").ok());
  ASSERT_EQ(cupsd_->client({"lpadmin", "-x", "Gone"}), 0);
  // The next copy lists again and finds it gone.
  EXPECT_EQ(run_print_job(*printers_, job("Gone", true, 1, receipt(576, 200))).error(), "Printer is unavailable");
  // Between the list and the open: the layers themselves refuse the queue.
  EXPECT_EQ(printers_->spooler().open_printer("Gone"), nullptr);
  EXPECT_EQ(printers_->device_contexts().create_dc("Gone"), nullptr);
  EXPECT_TRUE(cupsd_->jobs().empty());
}

TEST_F(CupsFixture, AQueueThatRefusesJobsCannotStartThem) {
  ASSERT_EQ(cupsd_->client({"cupsreject", kRaw}), 0);
  ASSERT_EQ(cupsd_->client({"cupsreject", kImage}), 0);
  EXPECT_EQ(run_print_job(*printers_, job(kRaw, true, 1, receipt(576, 200))).error(), "Unable to start print job");
  EXPECT_EQ(run_print_job(*printers_, job(kImage, false, 1, receipt(576, 200))).error(), "Unable to start print job");
}

TEST_F(CupsFixture, AQueueWithoutResolutionOrMediaGivesInvalidDimensionsAndLeavesNoJob) {
  EXPECT_EQ(run_print_job(*printers_, job(kRaw, false, 1, receipt(576, 200))).error(), "Invalid printer dimensions");
  EXPECT_TRUE(cupsd_->jobs().empty());
}

TEST_F(CupsFixture, AStoppedSchedulerGivesTheListErrorAndLetsThePrinterDecide) {
  cupsd_->stop();
  auto list = list_system_printers(printers_->directory());
  ASSERT_FALSE(list.ok());
  const std::string prefix = "Unable to list system printers: ";
  EXPECT_TRUE(list.error().starts_with(prefix)) << list.error();
  EXPECT_GT(list.error().size(), prefix.size());
  // find_printer passes; opening the printer decides.
  EXPECT_EQ(run_print_job(*printers_, job(kRaw, true, 1, receipt(576, 200))).error(), "Unable to open printer");
  EXPECT_EQ(run_print_job(*printers_, job(kImage, false, 1, receipt(576, 200))).error(),
            "Unable to open printer driver");
}

}  // namespace
