// TCrypt: the password scrambling of stored passwords, API keys and tokens.
#pragma once

#include <string>

class TCrypt {
 public:
  static std::string EncodePWDEx(const std::string& Data, const std::string& SecurityString, int MinV,
                                 int MaxV);
  static std::string DecodePWDEx(const std::string& Data, const std::string& SecurityString);
  static std::string MakeRNDString(std::string Chars, int Count);

  // The failure marker: one character of code 1.
  static const std::string& FailureMarker();
  // The 64 characters of the symbol set.
  static const std::string& SymbolSet();
  // The installation's security string: the file $BS2_QUENDRA_SECURITY_FILE
  // (default /etc/bs2_quendra/security-string) when present, else the built-in default.
  // A file holding an invalid string throws std::runtime_error.
  static std::string SecurityString();
  // While one is alive, SecurityString() reads its file once and gives the same string to every later
  // call (for one run of a job); a file that cannot be used is not kept, so each call reports it again.
  // Scopes nest; the string is forgotten when the outermost ends.
  class SecurityScope {
   public:
    SecurityScope();
    ~SecurityScope();
    SecurityScope(const SecurityScope&) = delete;
    SecurityScope& operator=(const SecurityScope&) = delete;
  };
  static const std::string& DefaultSecurityString();
  // At least 16 characters, all of the symbol set, none twice.
  static bool ValidSecurityString(const std::string& SecurityString);

  // EncodePWDEx(clear, SecurityString(), 0, 5) and DecodePWDEx(stored, SecurityString()).
  static std::string Scramble(const std::string& clear);
  static std::string Unscramble(const std::string& stored);
};
