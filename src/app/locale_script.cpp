#include "app/locale_script.hpp"

#include "app/guards.hpp"

namespace zavo_crm_lib {

// The language is checked against three values before it is spliced into the script, so no other
// text reaches the quoted literals. The script also does nothing off the CRM origin or when
// localStorage throws.
std::string locale_script(const std::string& locale) {
  const std::string lang = (locale == "ru" || locale == "am" || locale == "en") ? locale : "ru";
  return "(function(){if(location.origin!=='" + crm_origin() +
         "')return;try{localStorage.setItem('crm-locale','" + lang +
         "');}catch(e){return;}window.dispatchEvent(new StorageEvent('storage',{key:'crm-locale',newValue:'" + lang +
         "'}));})()";
}

}  // namespace zavo_crm_lib
