// Small helpers shared by the lens cache tests.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zevuva::huelle::test {

inline std::string daten(const std::string& name) { return std::string(ZEVUVA_HUELLE_DATEN) + "/" + name; }

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string muster = (std::filesystem::temp_directory_path() / "huelle-XXXXXX").string();
        if (!::mkdtemp(muster.data())) throw std::runtime_error("mkdtemp failed");
        pfad_ = muster;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(pfad_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string pfad(const std::string& name) const { return (pfad_ / name).string(); }

    std::string schreiben(const std::string& name, const std::string& inhalt) const {
        const std::string p = pfad(name);
        std::ofstream(p, std::ios::binary) << inhalt;
        return p;
    }

private:
    std::filesystem::path pfad_;
};

// Sets or unsets an environment variable for the scope and restores it after.
class Umgebung {
public:
    Umgebung(const char* name, const char* wert) : name_(name) {
        if (const char* alt = std::getenv(name)) alt_ = alt;
        if (wert) {
            ::setenv(name, wert, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~Umgebung() {
        if (alt_) {
            ::setenv(name_, alt_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    Umgebung(const Umgebung&) = delete;
    Umgebung& operator=(const Umgebung&) = delete;

private:
    const char* name_;
    std::optional<std::string> alt_;
};

// Switches LC_ALL to a German locale (decimal comma) for the scope, building
// one with localedef when the system has none. `aktiv()` is false when that
// is impossible here.
class DeutscheZahlen {
public:
    DeutscheZahlen() : vorher_(std::setlocale(LC_ALL, nullptr)) {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return;
        const std::string befehl = "localedef -i de_DE -f UTF-8 -c " + dir_.pfad("de_DE.UTF-8") +
                                   " >/dev/null 2>&1";
        if (std::system(befehl.c_str()) != 0) return;
        ort_.emplace("LOCPATH", dir_.pfad("").c_str());
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~DeutscheZahlen() { std::setlocale(LC_ALL, vorher_.c_str()); }

    bool aktiv() const { return *std::localeconv()->decimal_point == ','; }

private:
    std::string vorher_;
    TempDir dir_;
    std::optional<Umgebung> ort_;
};

}  // namespace zevuva::huelle::test
