// Key scripts as the headless frontend reads them (--keys, --keys-text).
// A parse either fails with a position inside the script or gives items; the
// name of every key parsed reads back as that key.
#include <string>
#include <variant>

#include "fuzz_util.h"
#include "pc/keys/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const pc::ScriptParse parsed = pc::parse_key_script(script);
  if (const auto* err = std::get_if<pc::ScriptError>(&parsed)) {
    FUZZ_CHECK(err->position <= size);
    FUZZ_CHECK(err->line >= 1 && err->column >= 1 && !err->message.empty());
    return 0;
  }
  const auto& items = std::get<std::vector<pc::ScriptItem>>(parsed);
  FUZZ_CHECK(items.size() <= size);
  for (const pc::ScriptItem& item : items) {
    if (item.kind == pc::ScriptItem::Kind::Wait) FUZZ_CHECK(item.seconds >= 0);
    if (item.kind == pc::ScriptItem::Kind::Dump) {
      // The name becomes a file in the dump folder: never a path or a hidden file.
      FUZZ_CHECK(!item.name.empty() && item.name[0] != '.');
      FUZZ_CHECK(item.name.find('/') == std::string::npos);
    }
    if (item.kind != pc::ScriptItem::Kind::Key) continue;
    const std::string name = pc::key_name(item.key);
    // A control character typed as itself has a name for logs only.
    if (name.rfind("<char ", 0) == 0) continue;
    const pc::ScriptParse back = pc::parse_key_script(name);
    const auto* one = std::get_if<std::vector<pc::ScriptItem>>(&back);
    FUZZ_CHECK(one && one->size() == 1 && (*one)[0].kind == pc::ScriptItem::Kind::Key);
    FUZZ_CHECK((*one)[0].key == item.key);
  }
  return 0;
}
