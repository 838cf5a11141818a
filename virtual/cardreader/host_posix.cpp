/*
 * Finds the photo path through the running executable's link and converts UTF-8 with iconv to the
 * locale's code set. Failures fall back instead of being reported: without the link the current
 * folder is used, and without a converter the text is returned unchanged.
 */
#include <langinfo.h>
#include <locale.h>
#include <iconv.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "host.h"

// Linked in only by a build with LeakSanitizer: the weak reference is null elsewhere.
extern "C" void __lsan_ignore_object(const void* object) __attribute__((weak));

namespace termb_virtual {
namespace {

std::string LocaleCodeSet() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return "UTF-8";
  const char* code_set = nl_langinfo_l(CODESET, locale);
  // The C locale's ASCII stands for UTF-8, as in the service.
  const bool ascii = code_set == nullptr || *code_set == '\0' || std::strcmp(code_set, "ANSI_X3.4-1968") == 0;
  // The name is copied before freelocale, since code_set points into data that belongs to the
  // locale.
  std::string name(ascii ? "UTF-8" : code_set);
  freelocale(locale);
  return name;
}

}  // namespace

std::string PhotoPath() {
  char path[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string folder = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(".");
  const auto cut = folder.find_last_of('/');
  if (cut != std::string::npos) folder.resize(cut);
  return folder + "/zp.jpg";
}

std::string Utf8ToAnsi(std::string_view utf8) {
  const std::string code_set = LocaleCodeSet();
  iconv_t cd = iconv_open((code_set + "//TRANSLIT").c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  // Room for four output bytes per input byte plus four: 3 bytes of input get 16. The resize below
  // cuts off the dst_left bytes not used, so input that stops iconv early yields the part
  // converted until then.
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  iconv(cd, &in, &in_left, &dst, &dst_left);
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

void KeepForTheProcess(const void* object) {
  if (__lsan_ignore_object) __lsan_ignore_object(object);
}

}  // namespace termb_virtual
