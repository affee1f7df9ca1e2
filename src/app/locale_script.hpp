// The script that carries a language change over to the CRM page in the window "main".
#pragma once

#include <string>

namespace zavo_crm_lib {

// On the CRM origin only: stores the language under the local-storage key "crm-locale" and tells the
// page with a "storage" event. Only "ru", "am" and "en" ever enter the script; any other text gives
// "ru".
std::string locale_script(const std::string& locale);

}  // namespace zavo_crm_lib
