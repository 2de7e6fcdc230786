#pragma once

// Locales and time zones for tests, made independent of the machine: locales
// are generated from the installed locale sources with localedef into a
// temporary folder that LOCPATH names, and zones are set through TZ.

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

// A calendar record of the fields as written (month 1 to 12), with the zone
// to decide on daylight saving.
inline struct tm calendarFields(int year, int month, int day, int hour, int minute, int second) {
  struct tm fields {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return fields;
}

// glibc's newlocale leaks its copy of LOCPATH each time it finds no locale.
// Only tests set LOCPATH; the leak checker is told to pass over it. (Weak: one
// definition per program, whichever files include this.)
extern "C" __attribute__((weak, visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

// Generates locales named "<input>.<charmap>" ("de_DE.UTF-8") and points
// LOCPATH at them while it lives; the folder is removed afterwards.
class GeneratedLocales {
 public:
  explicit GeneratedLocales(const std::vector<std::string> &names) {
    char pattern[] = "/tmp/zem-locales-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    generated = true;
    for (const std::string &name : names) generated = generated && generate(name);
    const char *old = getenv("LOCPATH");
    if (old) savedPath = old;
    setenv("LOCPATH", folder.c_str(), 1);
  }
  ~GeneratedLocales() {
    if (savedPath)
      setenv("LOCPATH", savedPath->c_str(), 1);
    else
      unsetenv("LOCPATH");
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  GeneratedLocales(const GeneratedLocales &) = delete;
  GeneratedLocales &operator=(const GeneratedLocales &) = delete;

  // True when every locale was generated.
  bool ok() const { return generated; }
  const std::string &path() const { return folder; }

 private:
  bool generate(const std::string &name) {
    const size_t dot = name.find('.');
    const std::string input = name.substr(0, dot), charmap = name.substr(dot + 1);
    const std::string output = folder + "/" + name;
    std::vector<char *> arguments;
    for (const std::string *argument : {&program, &inputOption, &input, &charmapOption, &charmap, &output})
      arguments.push_back(const_cast<char *>(argument->c_str()));
    arguments.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  const std::string program = "localedef", inputOption = "-i", charmapOption = "-f";
  std::string folder;
  std::optional<std::string> savedPath;
  bool generated = false;
};

// Sets TZ (null unsets it) while it lives and puts the old value back.
class ScopedZone {
 public:
  explicit ScopedZone(const char *zone) {
    const char *old = getenv("TZ");
    if (old) saved = old;
    set(zone);
  }
  ~ScopedZone() { set(saved ? saved->c_str() : nullptr); }
  ScopedZone(const ScopedZone &) = delete;
  ScopedZone &operator=(const ScopedZone &) = delete;

 private:
  static void set(const char *zone) {
    if (zone)
      setenv("TZ", zone, 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved;
};
