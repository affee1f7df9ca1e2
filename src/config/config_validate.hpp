// The rules that guard every change and every save of the settings.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.hpp"
#include "config/config.hpp"

namespace zavo_crm_lib {

inline constexpr const char* kInvalidSettingsText = "Invalid settings";
inline constexpr const char* kChooseOnePrinterModeText = "Choose one printer mode";
inline constexpr std::size_t kPrinterNameMaxBytes = 256;

// Name at most 256 bytes, width 58 or 80, copies 1 to 3 ("Invalid settings"); a host, when given, must
// pass the printer address rule with the port (its text); a host and a name together:
// "Choose one printer mode".
Status validate_printer(const std::string& host, std::uint16_t port, const std::string& name,
                        std::uint16_t width_mm, std::uint8_t copies);

// The language ("Invalid settings" unless "ru", "am" or "en"), then the main printer, then the kitchen
// printer whether it is switched on or not.
Status validate_config(const Config& config);

}  // namespace zavo_crm_lib
