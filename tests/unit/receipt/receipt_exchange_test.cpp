// receipt_data and finish_receipt through the dispatcher, with a pending receipt placed as the job
// places it, and the decoding of the pixel payload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/pending_receipt.hpp"
#include "app/receipt_exchange.hpp"
#include "receipt_fixture.hpp"
#include "support/configured_crm.hpp"

namespace zavo_crm_lib::testing {
namespace {

// Plants a PendingReceipt straight into the state's slot and reads what its reply sender put on
// the channel, so the two commands are tested without running a print job.
class ReceiptExchangeTest : public ReceiptTest {
 protected:
  // Replaced by each call of place, so an answer sent for an earlier placement is never read by a
  // later one.
  std::shared_ptr<ReceiptChannel> channel;

  // A pending receipt for the window `label`, as the job leaves it before making the window.
  void place(const std::string& label, std::uint64_t width = 384, std::string html = "<p>receipt</p>") {
    // The second argument is the channel's buffer size: one answer is held until received() takes
    // it, with nothing waiting on the other end.
    channel = std::make_shared<ReceiptChannel>(runtime.executor(), 1);
    *state->pending_receipt.lock() = PendingReceipt{ReceiptReplySender(channel), label, std::move(html), width};
  }

  // What the job would receive now; none when nothing was sent.
  std::optional<ReceiptAnswer> received() {
    // Stays empty when try_receive finds no message or reports an error.
    std::optional<ReceiptAnswer> got;
    // try_receive does not wait: the handler runs only if a message is already buffered, so an
    // empty result means nothing was sent.
    channel->try_receive([&](std::error_code ec, ReceiptAnswer a) {
      if (!ec) got = std::move(a);
    });
    return got;
  }

  // Sends finish_receipt as the receipt page of window `label` would.
  Reply finish(const std::string& label, Json args) { return call("finish_receipt", std::move(args), receipt_caller(label)); }
  // A success answer; the error member is present and set to JSON null.
  static Json answer(std::uint64_t width, std::uint64_t height, Json pixels) {
    return Json{{"width", width}, {"height", height}, {"pixels", std::move(pixels)}, {"error", nullptr}};
  }
  // A failure answer in the same shape failing_page sends: zero width and height and an empty
  // pixel array next to the error text.
  static Json error_answer(const std::string& text) {
    return Json{{"width", 0}, {"height", 0}, {"pixels", Json::array()}, {"error", text}};
  }
};

// Who may call the two commands: only a local page in a window labelled "receipt-...".
struct CallerCase {
  // Used as the test's name suffix.
  const char* name;
  const char* label;
  std::string url;
  const char* expected;  // the answer of receipt_data when no receipt is pending
};

// Combines the exchange fixture with the caller table below.
class ReceiptExchangeCallers : public ReceiptExchangeTest, public ::testing::WithParamInterface<CallerCase> {};

// The receipt is placed for the caller's own label, so only the guard can refuse the call; the
// finish answer has the placed width 384, height 1 and no pixels, and the exchange itself does not
// match height against pixel count.
TEST_P(ReceiptExchangeCallers, GuardTheReceipt) {
  const auto& c = GetParam();
  place(c.label);
  Caller caller{c.label, c.url};

  Reply data = call("receipt_data", Json::object(), caller);
  // Both commands go through the same guard, so every case checks the two replies against the same
  // expectation.
  Reply finished = call("finish_receipt", answer(384, 1, Json::array()), caller);

  // "ok" marks a case where the guard lets the caller through.
  if (std::string(c.expected) == "ok") {
    EXPECT_TRUE(data.ok) << data.error_text();
    EXPECT_TRUE(finished.ok) << finished.error_text();
  } else {
    EXPECT_EQ(data.error_text(), c.expected);
    EXPECT_EQ(finished.error_text(), c.expected);
    // A refused finish must leave the channel empty, so the pending job never sees an answer.
    EXPECT_FALSE(received()) << "a refused caller sends nothing";
  }
}

// The label must start with exactly "receipt-" in lower case, and "receipt-" alone is enough. The
// URL must also be the local receipt page: a receipt label on a remote CRM page or on an http
// localhost page is refused.
INSTANTIATE_TEST_SUITE_P(
    Callers, ReceiptExchangeCallers,
    ::testing::Values(
        CallerCase{"ReceiptWindow", "receipt-3", kReceiptPageUrl, "ok"},
        CallerCase{"LabelOfOnlyThePrefix", "receipt-", kReceiptPageUrl, "ok"},
        CallerCase{"SettingsWindow", "settings", "zavo://localhost/index.html?view=settings", "Forbidden"},
        CallerCase{"MainWindowOnALocalPage", "main", "zavo://localhost/index.html", "Forbidden"},
        CallerCase{"PrefixWithoutDash", "receipt", kReceiptPageUrl, "Forbidden"},
        CallerCase{"PrefixInOtherCase", "Receipt-3", kReceiptPageUrl, "Forbidden"},
        CallerCase{"ReceiptWindowOnARemotePage", "receipt-3", zavo_test::crm_url("/"), "Forbidden"},
        CallerCase{"ReceiptWindowOnALocalhostHttpPage", "receipt-3", "http://localhost/index.html", "Forbidden"}),
    [](const auto& info) { return std::string(info.param.name); });

// receipt_data reads the pending receipt without taking it, so the page may ask again and get the
// same html and width.
TEST_F(ReceiptExchangeTest, ReceiptDataAnswersTheSameReceiptEveryTime) {
  place("receipt-4", 576, "<b>Order 4</b>");
  for (int i = 0; i < 2; ++i) {
    Reply data = call("receipt_data", Json::object(), receipt_caller("receipt-4"));
    ASSERT_TRUE(data.ok) << data.error_text();
    // The reply carries the placed html and width and nothing else.
    EXPECT_EQ(data.value, (Json{{"html", "<b>Order 4</b>"}, {"width", 576}}));
  }
}

// The label must match the placed one exactly: "receipt-55" starts with "receipt-5" and is still
// refused.
TEST_F(ReceiptExchangeTest, AnotherWindowsOrAnEndedReceiptHasExpired) {
  place("receipt-5");
  EXPECT_EQ(call("receipt_data", Json::object(), receipt_caller("receipt-6")).error_text(), "Receipt expired");
  EXPECT_EQ(finish("receipt-6", answer(384, 1, Json::array())).error_text(), "Receipt expired");
  EXPECT_EQ(call("receipt_data", Json::object(), receipt_caller("receipt-55")).error_text(), "Receipt expired");

  // Once the slot is empty, even the right label gets "Receipt expired", for receipt_data and for
  // a finish that arrives late.
  state->pending_receipt.lock()->reset();
  EXPECT_EQ(call("receipt_data", Json::object(), receipt_caller("receipt-5")).error_text(), "Receipt expired");
  EXPECT_EQ(finish("receipt-5", error_answer("late")).error_text(), "Receipt expired");
}

// A width other than the placed one is refused and sends nothing, and the receipt stays pending,
// so a later answer with the right width still goes through.
TEST_F(ReceiptExchangeTest, AWrongWidthIsRefusedAndTheRightOneStillAccepted) {
  place("receipt-7", 384);

  // 576 pixels make a whole 576 x 1 raster, so the width is the only thing that differs from the
  // placed receipt.
  Reply wrong = finish("receipt-7", answer(576, 1, raster_json(std::vector<std::uint8_t>(576, 0))));
  EXPECT_EQ(wrong.error_text(), "Invalid receipt dimensions");
  EXPECT_FALSE(received());

  Reply right = finish("receipt-7", answer(384, 2, raster_json(test_raster(384, 2))));
  ASSERT_TRUE(right.ok) << right.error_text();
  // A successful finish replies with JSON null.
  EXPECT_TRUE(right.value.is_null());
  auto got = received();
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->ok);
  EXPECT_EQ(got->image.width, 384u);
  EXPECT_EQ(got->image.height, 2u);
  // The pixels reach the job unchanged: here 384 x 2 bytes, sent as a JSON array.
  EXPECT_EQ(got->image.pixels, test_raster(384, 2));
}

// An error answer is passed on as it came: its width of 0 is not compared with the placed 576, and
// its pixels are not looked at.
TEST_F(ReceiptExchangeTest, AnErrorAnswerIsPassedOnWithoutLookingAtTheRaster) {
  place("receipt-8", 576);

  Reply r = finish("receipt-8", error_answer("Error: Receipt is too long"));

  ASSERT_TRUE(r.ok) << r.error_text();
  auto got = received();
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(got->error, "Error: Receipt is too long");
}

// Only the first accepted answer is sent. Any later one, error or raster, gets "Receipt already
// submitted", and the channel holds exactly that first answer.
TEST_F(ReceiptExchangeTest, OnlyTheFirstAcceptedAnswerIsSent) {
  place("receipt-9", 384);
  ASSERT_TRUE(finish("receipt-9", error_answer("first")).ok);

  EXPECT_EQ(finish("receipt-9", error_answer("second")).error_text(), "Receipt already submitted");
  EXPECT_EQ(finish("receipt-9", answer(384, 1, Json::array())).error_text(), "Receipt already submitted");
  auto got = received();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error, "first");
  // A second receive finds nothing, so the refused answers added no message.
  EXPECT_FALSE(received());
}

// Here 9 rows are claimed but only 2 rows of pixels (768 bytes) are sent; the exchange passes both
// on as they came, and the job's raster check refuses them later.
TEST_F(ReceiptExchangeTest, AHeightThatDoesNotMatchThePixelsIsLeftToTheRasterCheck) {
  place("receipt-10", 384);
  ASSERT_TRUE(finish("receipt-10", answer(384, 9, raster_json(test_raster(384, 2)))).ok);
  auto got = received();
  ASSERT_TRUE(got && got->ok);
  EXPECT_EQ(got->image.height, 9u);
  EXPECT_EQ(got->image.pixels.size(), 384u * 2);
}

// With the slot's lock poisoned, both commands answer "Printer busy" instead of reading the slot.
TEST_F(ReceiptExchangeTest, APoisonedSlotAnswersPrinterBusy) {
  place("receipt-11");
  state->pending_receipt.poison();
  EXPECT_EQ(call("receipt_data", Json::object(), receipt_caller("receipt-11")).error_text(), "Printer busy");
  EXPECT_EQ(finish("receipt-11", error_answer("x")).error_text(), "Printer busy");
}

// Argument errors come before the guard and before anything else.
struct ArgumentCase {
  // One malformed finish_receipt argument set and the exact error text the dispatcher must give.
  const char* name;
  Json args;
  const char* expected;
};

// Combines the exchange fixture with the argument table below.
class FinishReceiptArguments : public ReceiptExchangeTest, public ::testing::WithParamInterface<ArgumentCase> {};

// A settings window on a foreign origin would be refused with Forbidden, so getting the argument
// error instead shows that the arguments are decoded before the guard runs.
TEST_P(FinishReceiptArguments, AreRefusedWithTheShellsText) {
  place("receipt-13", 384);
  // Called from the settings window: the argument error still wins over the guard.
  Reply r = call("finish_receipt", GetParam().args, Caller{"settings", std::string("https://evil.example/")});
  EXPECT_EQ(r.error_text(), GetParam().expected);
  // A call that fails on its arguments sends nothing to the job.
  EXPECT_FALSE(received());
}

// Missing keys, negative or fractional numbers, pixels outside 0..255, pixels that are neither an
// array nor base64 text, and a non-string error are each refused; each text names the key and the
// expected type.
INSTANTIATE_TEST_SUITE_P(
    Arguments, FinishReceiptArguments,
    ::testing::Values(
        ArgumentCase{"MissingWidth", Json{{"height", 1}, {"pixels", Json::array()}},
                     "command finish_receipt missing required key width"},
        ArgumentCase{"MissingPixels", Json{{"width", 384}, {"height", 1}},
                     "command finish_receipt missing required key pixels"},
        ArgumentCase{"NegativeHeight", Json{{"width", 384}, {"height", -1}, {"pixels", Json::array()}},
                     "invalid args `height` for command `finish_receipt`: invalid value: integer `-1`, expected u64"},
        ArgumentCase{"FractionalWidth", Json{{"width", 384.5}, {"height", 1}, {"pixels", Json::array()}},
                     "invalid args `width` for command `finish_receipt`: invalid type: floating point `384.5`, "
                     "expected u64"},
        ArgumentCase{"PixelOver255", Json{{"width", 384}, {"height", 1}, {"pixels", Json::array({0, 256})}},
                     "invalid args `pixels` for command `finish_receipt`: invalid value: integer `256`, expected u8"},
        ArgumentCase{"NegativePixel", Json{{"width", 384}, {"height", 1}, {"pixels", Json::array({-1})}},
                     "invalid args `pixels` for command `finish_receipt`: invalid value: integer `-1`, expected u8"},
        ArgumentCase{"PixelsAsTextThatIsNotBase64", Json{{"width", 384}, {"height", 1}, {"pixels", "AA A"}},
                     "invalid args `pixels` for command `finish_receipt`: invalid value: text that is not base64, "
                     "expected a sequence or base64 text of zlib-packed bytes"},
        ArgumentCase{"PixelsAsANumber", Json{{"width", 384}, {"height", 1}, {"pixels", 7}},
                     "invalid args `pixels` for command `finish_receipt`: invalid type: integer `7`, expected a "
                     "sequence or base64 text of zlib-packed bytes"},
        ArgumentCase{"ErrorAsNumber", Json{{"width", 0}, {"height", 0}, {"pixels", Json::array()}, {"error", 5}},
                     "invalid args `error` for command `finish_receipt`: invalid type: integer `5`, expected a "
                     "string"}),
    [](const auto& info) { return std::string(info.param.name); });

using zavo_test::base64_text;
using zavo_test::packed_pixels_text;
using zavo_test::zlib_stream;

// Expected error when the pixel text is not strict base64.
constexpr const char* kNotBase64 =
    "invalid value: text that is not base64, expected a sequence or base64 text of zlib-packed bytes";
// Expected error when the text is base64 but does not decode to exactly one complete zlib stream.
constexpr const char* kNotAStream =
    "invalid value: text that is not one whole zlib stream, expected a sequence or base64 text of zlib-packed bytes";
// The largest raster there is, 576 x 10000 dots, in grey levels that change along every row.
const std::vector<std::uint8_t> kLargest = [] {
  // 5,760,000 bytes. Because 251 does not divide 576 (576 mod 251 = 74), each row starts at a
  // different point of the 0..250 cycle, so no two neighbouring rows are the same.
  std::vector<std::uint8_t> v(576 * 10000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}();

// Drops the last n bytes; the callers pass n no larger than the size.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}
// Appends one zero byte after an otherwise complete stream.
std::vector<std::uint8_t> with_tail(std::vector<std::uint8_t> bytes) {
  bytes.push_back(0);
  return bytes;
}

// One pixel value and either the bytes it must decode to or the exact error text; an error with no
// characters marks a case that must succeed.
struct PixelCase {
  const char* name;
  Json value;
  std::vector<std::uint8_t> expected;
  const char* error;
};

// Calls pixels_from_value directly, without the dispatcher.
class PixelPayload : public ::testing::TestWithParam<PixelCase> {};

// Dumping and reparsing gives the value the types the shell's parser gives, so 3.0 stays a
// floating-point number instead of becoming an integer.
TEST_P(PixelPayload, DecodesToOneByteAPixel) {
  // As the shell hands it over: parsed from the page's text.
  auto r = pixels_from_value(*parse_json(GetParam().value.dump()));
  // Tests only the first character to tell an error case from a success case.
  if (*GetParam().error) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), GetParam().error);
  } else {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, GetParam().expected);
  }
}

// An array form accepts only integers 0..255; a whole-valued float, null, a boolean, a nested
// array and an object are refused by type. The text form must be strict base64 (no line break, no
// URL alphabet, proper length) of one whole zlib stream; it may unpack to at most 576 x 10000
// bytes, and one byte more is refused.
INSTANTIATE_TEST_SUITE_P(
    Values, PixelPayload,
    ::testing::Values(
        PixelCase{"Empty", Json::array(), {}, ""},
        PixelCase{"Bounds", Json::array({0, 1, 127, 128, 254, 255}), {0, 1, 127, 128, 254, 255}, ""},
        PixelCase{"WholeFloat", Json::array({3.0}), {}, "invalid type: floating point `3.0`, expected u8"},
        PixelCase{"Null", Json::array({0, nullptr}), {}, "invalid type: null, expected u8"},
        PixelCase{"Boolean", Json::array({true}), {}, "invalid type: boolean `true`, expected u8"},
        PixelCase{"Nested", Json::array({Json::array({1})}), {}, "invalid type: sequence, expected u8"},
        PixelCase{"Object", Json::object(), {}, "invalid type: map, expected a sequence or base64 text of zlib-packed bytes"},
        // The receipt view's form: the base64 text of the bytes' zlib stream.
        PixelCase{"Packed", packed_pixels_text({0, 1, 127, 128, 254, 255}), {0, 1, 127, 128, 254, 255}, ""},
        PixelCase{"PackedNothing", packed_pixels_text({}), {}, ""},
        PixelCase{"PackedLargestRaster", packed_pixels_text(kLargest), kLargest, ""},
        PixelCase{"PackedOneByteTooMany", packed_pixels_text(std::vector<std::uint8_t>(576 * 10000 + 1, 255)), {},
                  "invalid length: more than 5760000 pixels, expected a sequence or base64 text of zlib-packed bytes"},
        PixelCase{"NotBase64", "AAF/gP7", {}, kNotBase64},
        PixelCase{"Base64WithALineBreak", base64_text(zlib_stream({1, 2})).insert(4, "\n"), {}, kNotBase64},
        PixelCase{"Base64UrlAlphabet", "AAF_gP7_", {}, kNotBase64},
        PixelCase{"Base64OfUnpackedBytes", base64_text({0, 1, 127, 128, 254, 255}), {}, kNotAStream},
        PixelCase{"CutShort", base64_text(cut(zlib_stream(std::vector<std::uint8_t>(1000, 7)), 3)), {}, kNotAStream},
        PixelCase{"BytesAfterTheStream", base64_text(with_tail(zlib_stream({1, 2, 3}))), {}, kNotAStream}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zavo_crm_lib::testing
