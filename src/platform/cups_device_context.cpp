#include "platform/cups_device_context.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace zavo_crm_lib {

namespace {

constexpr const char* kPdfFormat = "application/pdf";
constexpr double kPointsPerInch = 72.0;
constexpr double kHundredthMillimetresPerInch = 2540.0;

int rounded_pixels(long long hundredth_mm, int dpi) {
  if (hundredth_mm <= 0 || dpi <= 0) return 0;
  return static_cast<int>((hundredth_mm * dpi * 2 + 2540) / (2 * 2540));
}

double points(int hundredth_mm) { return hundredth_mm * kPointsPerInch / kHundredthMillimetresPerInch; }

int collection_integer(ipp_t* collection, const char* name) {
  ipp_attribute_t* attr = ippFindAttribute(collection, name, IPP_TAG_INTEGER);
  return attr ? ippGetInteger(attr, 0) : 0;
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Whether every pixel of the bitmap is black (0, 0, 0) or white (255, 255, 255); the reserved byte
// is not looked at.
bool is_black_and_white(const Bitmap32& source) {
  const std::uint8_t* p = source.pixels.data();
  for (std::size_t i = 0; i < source.pixels.size(); i += 4) {
    const bool black = p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0;
    const bool white = p[i] == 255 && p[i + 1] == 255 && p[i + 2] == 255;
    if (!black && !white) return false;
  }
  return true;
}

// An image surface of the bitmap's size, flushed and ready for its pixels; null when cairo cannot
// make it.
cairo_surface_t* image_surface_for(const Bitmap32& source, cairo_format_t format) {
  cairo_surface_t* surface =
      cairo_image_surface_create(format, static_cast<int>(source.width), static_cast<int>(source.rows));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  return surface;
}

// The black pixels as an opaque 1-bit mask. cairo packs A1 pixels into 32-bit words in the machine's
// bit order, so the bits are set word by word. Null when cairo cannot make the surface.
cairo_surface_t* stencil_of(const Bitmap32& source) {
  cairo_surface_t* mask = image_surface_for(source, CAIRO_FORMAT_A1);
  if (!mask) return nullptr;
  unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  const std::uint8_t* pixel = source.pixels.data();
  for (std::uint32_t row = 0; row < source.rows; ++row) {
    auto* words = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
    std::memset(words, 0, static_cast<std::size_t>(stride));
    for (std::uint32_t x = 0; x < source.width; ++x, pixel += 4) {
      if (pixel[0] != 0) continue;
      const std::uint32_t bit = x % 32;
      words[x / 32] |= std::endian::native == std::endian::little ? (1u << bit) : (0x80000000u >> bit);
    }
  }
  cairo_surface_mark_dirty(mask);
  return mask;
}

// The bitmap as cairo's RGB24 image: blue, green, red, reserved in memory is cairo's native-endian
// RGB24 on little-endian machines. cairo keeps its own copy, so the caller's buffer may go after the
// call. Null when cairo cannot make the surface.
cairo_surface_t* rgb_image_of(const Bitmap32& source) {
  cairo_surface_t* image = image_surface_for(source, CAIRO_FORMAT_RGB24);
  if (!image) return nullptr;
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const std::size_t row_bytes = static_cast<std::size_t>(source.width) * 4;
  for (std::uint32_t row = 0; row < source.rows; ++row)
    std::memcpy(data + static_cast<std::size_t>(row) * stride, source.pixels.data() + row * row_bytes, row_bytes);
  cairo_surface_mark_dirty(image);
  return image;
}

class CupsDeviceContext : public DeviceContext {
 public:
  CupsDeviceContext(HttpPtr http, CupsQueue queue, CupsPageGeometry geometry)
      : http_(std::move(http)), queue_(std::move(queue)), geometry_(geometry) {}
  ~CupsDeviceContext() override { drop_drawing(); }

  int device_caps(DeviceCap cap) override {
    switch (cap) {
      case DeviceCap::LogPixelsX:
        return geometry_.dpi_x;
      case DeviceCap::HorzRes:
        return geometry_.horizontal_pixels();
      case DeviceCap::VertRes:
        return geometry_.vertical_pixels();
    }
    return 0;
  }

  // Every stretch samples the nearest source pixel (see stretch_bitmap), which is what the
  // black-on-white stretch mode asks for.
  int set_stretch_mode(StretchMode) override { return 1; }

  int start_doc(const std::string& doc_name) override {
    if (!http_ || job_id_ != 0) return 0;
    const double width = points(geometry_.media_width);
    const double length = points(geometry_.media_length);
    if (width <= 0 || length <= 0) return 0;
    job_id_ = cups_create_job(http_.get(), queue_, doc_name);
    if (job_id_ == 0) return 0;
    document_name_ = doc_name;
    pdf_.clear();
    surface_ = cairo_pdf_surface_create_for_stream(append_to_string, &pdf_, width, length);
    cr_ = cairo_create(surface_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
      abort_doc();
      return 0;
    }
    return job_id_;
  }

  int start_page() override {
    if (!cr_ || in_page_) return 0;
    cairo_pdf_surface_set_size(surface_, points(geometry_.media_width), points(geometry_.media_length));
    in_page_ = true;
    return 1;
  }

  int stretch_bitmap(const DeviceRect& dest, const Bitmap32& source) override {
    if (!in_page_ || source.width == 0 || source.rows == 0 || dest.width < 1 || dest.height < 1) return 0;
    const std::size_t row_bytes = static_cast<std::size_t>(source.width) * 4;
    if (source.pixels.size() != row_bytes * source.rows) return 0;
    // A black-and-white bitmap (every receipt raster is one) goes into the PDF as a 1-bit stencil
    // painted black on the white page: a sixteenth of the pixel data of an RGB image, which the
    // driver and the device receive and the PDF stream compresses in a fraction of the time. Any
    // other bitmap is drawn as it is.
    cairo_surface_t* image = is_black_and_white(source) ? stencil_of(source) : rgb_image_of(source);
    if (!image) return 0;
    const bool stencil = cairo_image_surface_get_format(image) == CAIRO_FORMAT_A1;

    const double to_x = kPointsPerInch / geometry_.dpi_x;
    const double to_y = kPointsPerInch / (geometry_.dpi_y > 0 ? geometry_.dpi_y : geometry_.dpi_x);
    cairo_save(cr_);
    cairo_translate(cr_, points(geometry_.margin_left) + dest.x * to_x, points(geometry_.margin_top) + dest.y * to_y);
    cairo_scale(cr_, dest.width * to_x / source.width, dest.height * to_y / source.rows);
    // Every stretch samples the nearest source pixel, which keeps a black-on-white raster crisp.
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    if (stencil) {
      cairo_set_source_rgb(cr_, 0, 0, 0);
      cairo_mask(cr_, pattern);
    } else {
      cairo_set_source(cr_, pattern);
      cairo_rectangle(cr_, 0, 0, source.width, source.rows);
      cairo_fill(cr_);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS ? static_cast<int>(source.rows) : 0;
  }

  int end_page() override {
    if (!in_page_) return 0;
    in_page_ = false;
    cairo_show_page(cr_);
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS ? 1 : 0;
  }

  int end_doc() override {
    if (!cr_ || in_page_) return 0;
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    const bool drawn = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (!drawn) return 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pdf_.data());
    const bool accepted = cups_start_document(http_.get(), queue_, job_id_, document_name_, kPdfFormat) &&
                          cups_write_document(http_.get(), {bytes, pdf_.size()}) &&
                          cups_finish_document(http_.get(), queue_);
    pdf_.clear();
    if (!accepted) return 0;
    job_id_ = 0;
    return 1;
  }

  int abort_doc() override {
    drop_drawing();
    if (job_id_ == 0) return 0;
    const bool cancelled = cups_cancel_job(http_.get(), queue_, job_id_);
    job_id_ = 0;
    return cancelled ? 1 : 0;
  }

  void delete_dc() override {
    drop_drawing();
    http_.reset();
  }

 private:
  void drop_drawing() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
    in_page_ = false;
    pdf_.clear();
  }

  HttpPtr http_;
  CupsQueue queue_;
  CupsPageGeometry geometry_;
  std::string document_name_;
  std::string pdf_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  int job_id_ = 0;
  bool in_page_ = false;
};

}  // namespace

int CupsPageGeometry::horizontal_pixels() const {
  return rounded_pixels(static_cast<long long>(media_width) - margin_left - margin_right, dpi_x);
}

int CupsPageGeometry::vertical_pixels() const {
  return rounded_pixels(static_cast<long long>(media_length) - margin_top - margin_bottom, dpi_y);
}

CupsPageGeometry cups_page_geometry(ipp_t* attrs) {
  CupsPageGeometry g;
  if (ipp_attribute_t* res = ippFindAttribute(attrs, "printer-resolution-default", IPP_TAG_RESOLUTION)) {
    int yres = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int xres = ippGetResolution(res, 0, &yres, &units);
    if (units == IPP_RES_PER_CM) {
      xres = static_cast<int>(xres * 2.54 + 0.5);
      yres = static_cast<int>(yres * 2.54 + 0.5);
    }
    g.dpi_x = xres > 0 ? xres : 0;
    g.dpi_y = yres > 0 ? yres : 0;
  }
  if (ipp_attribute_t* col = ippFindAttribute(attrs, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
    ipp_t* media = ippGetCollection(col, 0);
    if (ipp_attribute_t* size = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
      ipp_t* dims = ippGetCollection(size, 0);
      g.media_width = collection_integer(dims, "x-dimension");
      g.media_length = collection_integer(dims, "y-dimension");
    }
    g.margin_left = collection_integer(media, "media-left-margin");
    g.margin_right = collection_integer(media, "media-right-margin");
    g.margin_top = collection_integer(media, "media-top-margin");
    g.margin_bottom = collection_integer(media, "media-bottom-margin");
  }
  if (g.media_width <= 0 || g.media_length <= 0) {
    ipp_attribute_t* keyword = ippFindAttribute(attrs, "media-default", IPP_TAG_ZERO);
    const char* name = keyword ? ippGetString(keyword, 0, nullptr) : nullptr;
    if (pwg_media_t* pwg = name ? pwgMediaForPWG(name) : nullptr) {
      g.media_width = pwg->width;
      g.media_length = pwg->length;
    }
  }
  return g;
}

std::unique_ptr<DeviceContext> CupsDeviceContexts::create_dc(const std::string& printer_name) {
  auto http = cups_connect(server_);
  if (!http.ok()) return nullptr;
  auto queue = cups_find_queue(http->get(), printer_name,
                               {"printer-resolution-default", "media-col-default", "media-default"});
  if (!queue) return nullptr;
  const auto geometry = cups_page_geometry(queue->attributes.get());
  return std::make_unique<CupsDeviceContext>(std::move(*http), std::move(*queue), geometry);
}

}  // namespace zavo_crm_lib
