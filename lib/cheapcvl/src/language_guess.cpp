/*
 * Guesses the language of a text file by counting how many of its words appear in short lists of
 * common words. cvl_GuessLanguage reads a sample from the start of the file, splits it into words
 * and scores each word against every list that is switched on. The list with the most hits wins,
 * and the confidence mixes its share of all hits with its share of all words. The switches are
 * shared by the whole process and kept in one atomic bit set, which each guess reads once at its
 * start.
 */
#include "cheapcvl/language_guess.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cheapcvl/detect_format.h"
#include "cheapcvl/format_codes.h"

namespace {

// Guessing is tried only when the mask has at least one of these text formats.
constexpr std::uint32_t kLanguageFormats =
    CVL_MSK_TLX | CVL_MSK_ASC | CVL_MSK_TXT | CVL_MSK_AS7 | CVL_MSK_MIT;
constexpr std::size_t kLongestWord = 255;

// The place in the array decides ties, while switchIndex picks the bit in gSwitches. The two
// differ: English is first in the array but has switch 1, German is second with switch 0.
struct LanguageList {
  int code;
  int switchIndex;   // position in the switch array
  bool cyrillic;     // words in the Windows Cyrillic code page
  std::vector<const char*> words;
};

// In the order that breaks ties.
const std::array<LanguageList, 9>& Lists() {
  // Built on the first call and then shared. Accented letters are single code page bytes, and some
  // literals are split, as in "\xfc" "ber", because a hex escape would otherwise swallow following
  // letters that are hex digits. A word may stand in several lists, such as "de", and then scores
  // for each of them.
  static const std::array<LanguageList, 9> lists = {{
      {CVL_LANG_ENGLISH, 1, false,
       {"the", "be", "of", "and", "a", "to", "in", "he", "have", "it", "that", "for", "they", "i",
        "with", "as", "not", "on", "she", "at", "by", "this", "we", "you", "do", "but", "from",
        "or", "which", "one", "would", "all", "will", "there", "say", "who", "make", "when",
        "can", "more", "if", "no", "man", "out", "other", "so", "what", "time", "up", "go",
        "about", "than", "into", "could", "is", "are", "was", "were", "has", "had", "your",
        "our", "their", "dear", "regards", "thanks", "please", "hello", "yours", "my", "me",
        "his", "her"}},
      {CVL_LANG_GERMAN, 0, false,
       {"der", "die", "das", "und", "in", "den", "von", "zu", "mit", "sich", "des", "auf", "f\xfcr",
        "ist", "im", "dem", "nicht", "ein", "eine", "als", "auch", "es", "an", "werden", "aus",
        "er", "hat", "da\xdf", "dass", "sie", "nach", "wird", "bei", "einer", "um", "am", "sind",
        "noch", "wie", "einem", "\xfc" "ber", "einen", "so", "zum", "war", "haben", "nur", "oder",
        "aber", "vor", "zur", "bis", "mehr", "durch", "man", "sein", "wurde", "sei", "ich", "wir",
        "ihr", "mein", "ihnen", "sehr", "geehrte", "geehrter", "herr", "frau", "gr\xfc\xdf" "e",
        "freundlichen", "hallo", "danke", "bitte"}},
      {CVL_LANG_FRENCH, 2, false,
       {"par", "la", "les", "le", "de", "des", "et", "un", "une", "du", "en", "est", "que", "qui",
        "dans", "pour", "pas", "sur", "au", "avec", "il", "elle", "ce", "ne", "se", "plus", "nous",
        "vous", "je", "son", "sa", "ses", "mais", "ou", "aux", "cette", "sont", "ont", "leur",
        "tr\xe8s", "bonjour", "merci", "madame", "monsieur", "cordialement", "votre", "notre",
        "avoir", "\xeatre", "fait", "comme", "tout", "bien", "aussi", "m\xeame", "donc", "lui"}},
      {CVL_LANG_DUTCH, 3, false,
       {"omdat", "het", "een", "de", "en", "van", "ik", "te", "dat", "die", "in", "is", "niet",
        "zijn", "op", "aan", "met", "als", "voor", "er", "maar", "om", "hem", "dan", "zou", "of",
        "wat", "mijn", "men", "dit", "zo", "door", "over", "ze", "zich", "bij", "ook", "tot",
        "je", "mij", "uit", "der", "daar", "haar", "naar", "heb", "hoe", "heeft", "hebben", "deze",
        "u", "want", "nog", "zal", "me", "zij", "nu", "ge", "geen", "wordt", "beste", "groeten",
        "bedankt", "alstublieft"}},
      {CVL_LANG_SPANISH, 4, false,
       {"sr", "sres", "que", "de", "la", "el", "en", "y", "los", "del", "se", "las", "por", "un",
        "para", "con", "no", "una", "su", "al", "lo", "como", "m\xe1s", "pero", "sus", "le", "ya",
        "o", "este", "s\xed", "porque", "esta", "entre", "cuando", "muy", "sin", "sobre", "tambi\xe9n",
        "me", "hasta", "hay", "donde", "quien", "desde", "todo", "nos", "durante", "estimado",
        "estimada", "saludos", "gracias", "usted", "hola", "atentamente"}},
      {CVL_LANG_ITALIAN, 5, false,
       {"la", "in", "le", "di", "e", "il", "che", "un", "a", "per", "non", "una", "sono", "del",
        "della", "si", "con", "mi", "ma", "lo", "da", "come", "io", "questo", "ha", "al", "anche",
        "pi\xf9", "nel", "gli", "ci", "alla", "se", "dei", "era", "suo", "sua", "cosa", "tutto",
        "ho", "grazie", "gentile", "cordiali", "saluti", "buongiorno", "egregio", "signor", "molto",
        "essere", "loro", "nella", "delle"}},
      {CVL_LANG_PORTUGUESE, 6, false,
       {"me", "boa", "obgd", "de", "que", "e", "o", "a", "do", "da", "em", "um", "para", "com",
        "n\xe3o", "uma", "os", "no", "se", "na", "por", "mais", "as", "dos", "como", "mas", "ao",
        "ele", "das", "seu", "sua", "ou", "quando", "muito", "nos", "j\xe1", "eu", "tamb\xe9m",
        "s\xf3", "pelo", "pela", "at\xe9", "isso", "ela", "entre", "depois", "sem", "mesmo",
        "obrigado", "obrigada", "bom", "dia", "prezado", "prezada", "voc\xea", "est\xe1"}},
      {CVL_LANG_RUSSIAN, 7, true,
       {"\xff", "\xec\xe5\xed\xff", "\xec\xed\xe5", "\xec\xfb", "\xf2\xfb", "\xe2\xfb", "\xee\xed",
        "\xee\xed\xe0", "\xee\xed\xee", "\xee\xed\xe8", "\xe8", "\xe2", "\xed\xe5", "\xed\xe0",
        "\xf7\xf2\xee", "\xfd\xf2\xee", "\xea\xe0\xea", "\xf1", "\xef\xee", "\xed\xee", "\xe4\xe0",
        "\xed\xe5\xf2", "\xe2\xf1\xe5", "\xf2\xe0\xea", "\xe5\xe3\xee", "\xe4\xeb\xff", "\xee\xf2",
        "\xe1\xfb\xeb", "\xf3\xe6\xe5", "\xe5\xf1\xeb\xe8", "\xe8\xeb\xe8", "\xe1\xfb\xeb\xee",
        "\xea", "\xe7\xe0", "\xe8\xe7", "\xe2\xe0\xf1", "\xed\xe0\xf1"}},
      {CVL_LANG_TURKISH, 8, false,
       {"ben", "benim", "bana", "bir", "ve", "bu", "da", "de", "i\xe7in", "ile", "o", "ne", "gibi",
        "daha", "\xe7ok", "var", "ama", "sonra", "kadar", "ya", "mi", "m\xfd", "onun", "olan", "her",
        "en", "yok", "sen", "biz", "siz", "onlar", "size", "bize", "te\xfe" "ekk\xfcrler",
        "merhaba", "sayg\xfdlar\xfdmla", "l\xfctfen", "evet", "hay\xfdr"}},
  }};
  return lists;
}

// Bit i stands for switch i; 0x1FF sets all nine.
std::atomic<std::uint16_t> gSwitches{0x1FF};

// The high bytes are the letters of the Western and Cyrillic pages together, because the split
// into words happens before any language is known.
bool IsWordByte(unsigned char c) {
  return std::isalpha(c) || c >= 0xC0 || c == 0xA8 || c == 0xB8 || c == 0x8A || c == 0x9A ||
         c == 0x8C || c == 0x9C || c == 0x8E || c == 0x9E || c == 0x9F;
}

// Lower case in the Windows Western (or Cyrillic) code page.
unsigned char Fold(unsigned char c, bool cyrillic) {
  if (c < 0x80) return static_cast<unsigned char>(std::tolower(c));
  // In the Cyrillic page the capitals 0xC0 to 0xDF lie 0x20 below their small letters, so 0xCC
  // becomes 0xEC. 0xA8 is the exception and maps to 0xB8.
  if (cyrillic) {
    if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 0x20);
    return c == 0xA8 ? 0xB8 : c;
  }
  // 0xD7 is the multiplication sign and has no small form, so it is left out of the shift.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  return c;
}

// Both sides are folded in the list's own code page, so the same sample byte can fold differently
// for Russian than for the other lists. Comparing lengths first lets the loop index both texts
// without a bounds check.
bool SameWord(const std::string& word, const char* listed, bool cyrillic) {
  const std::size_t n = std::strlen(listed);
  if (word.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (Fold(static_cast<unsigned char>(word[i]), cyrillic) !=
        Fold(static_cast<unsigned char>(listed[i]), cyrillic))
      return false;
  return true;
}

}  // namespace

// The bits are collected locally and stored in one step, so a guess running in another thread sees
// either the old set or the new one, not a mixture.
void cvl_SetLanguageSwitches(const std::uint8_t (&switches)[9]) {
  std::uint16_t bits = 0;
  for (int i = 0; i < 9; ++i)
    if (switches[i]) bits = static_cast<std::uint16_t>(bits | 1u << i);
  gSwitches.store(bits);
}

int cvl_LanguageSwitchCount() { return __builtin_popcount(gSwitches.load()); }

// Success with CVL_LANG_NONE means there was no choice to make. False means no guess was possible:
// no path, no text format, an unreadable or too short file, or no listed word found. Both outputs
// are reset first, so they are defined on every return.
bool cvl_GuessLanguage(const char* path, int sampleLength, int& code, int& confidence,
                       std::uint32_t formatMask) {
  code = CVL_LANG_NONE;
  confidence = 0;
  // One copy is used throughout, so a change of the switches during the guess cannot affect half
  // of the words.
  const std::uint16_t switches = gSwitches.load();
  // With fewer than two languages switched on there is nothing to compare, so the file is not even
  // opened.
  if (__builtin_popcount(switches) < 2) return true;
  // Any requested length is accepted and brought into 255 to 8191 bytes; 0 or a negative number
  // becomes 255.
  sampleLength = std::clamp(sampleLength, 255, 8191);
  if (!path) return false;
  // A mask of 0 asks for the format to be detected from the file.
  if (formatMask == 0) formatMask = cvl_GetFileFormat(path);
  if (!(formatMask & kLanguageFormats)) return false;
  std::string sample(static_cast<std::size_t>(sampleLength), '\0');
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  // Shrinks the sample to the bytes really read, so the zero fill is not scanned in a short file.
  sample.resize(std::fread(sample.data(), 1, sample.size(), f));
  std::fclose(f);
  // At least ten bytes are needed.
  if (sample.size() <= 9) return false;

  const auto& lists = Lists();
  std::array<int, 9> matches{};
  int words = 0;
  std::string word;
  // Ends the current word. It does nothing for an empty word, so runs of spaces or punctuation do
  // not raise the word count.
  auto score = [&] {
    if (word.empty()) return;
    ++words;
    for (std::size_t l = 0; l < lists.size(); ++l) {
      if (!(switches & (1u << lists[l].switchIndex))) continue;
      for (const char* listed : lists[l].words)
        if (SameWord(word, listed, lists[l].cyrillic)) {
          ++matches[l];
          // One hit per list and word is enough.
          break;
        }
    }
    word.clear();
  };
  for (char ch : sample) {
    if (IsWordByte(static_cast<unsigned char>(ch))) {
      // Bytes past the 255th are dropped, yet the long run still counts as one word.
      if (word.size() < kLongestWord) word += ch;
    } else {
      score();
    }
  }
  // A sample ending in a letter leaves its last word open, which is scored here.
  score();
  int all = 0, best = 0;
  std::size_t winner = 0;
  for (std::size_t l = 0; l < lists.size(); ++l) {
    all += matches[l];
    // Only a higher count replaces the winner, so on a tie the earlier list stays.
    if (matches[l] > best) best = matches[l], winner = l;
  }
  // Also keeps the divisions below from dividing by zero, since best above 0 means all is above 0
  // too.
  if (words == 0 || best == 0) return false;
  code = lists[winner].code;
  // Nine tenths come from the share of hits and one tenth from the share of words, in whole
  // numbers. With 30 hits for the winner, 40 in all and 100 words: 75 * 9 / 10 = 67, plus 30 / 10
  // = 3, gives 70. The highest value is 100.
  confidence = (best * 100 / all) * 9 / 10 + (best * 100 / words) / 10;
  return true;
}

bool cvl_GuessLanguageSample(const char* path, int sampleLength, int& code, int& confidence) {
  return cvl_GuessLanguage(path, sampleLength, code, confidence, 0);
}

// A failed guess and a guess without a choice both come back as CVL_LANG_NONE, so callers cannot
// tell them apart.
int cvl_GetLanguageOf(const char* path, std::uint32_t formatMask) {
  int code = 0, confidence = 0;
  return cvl_GuessLanguage(path, 8000, code, confidence, formatMask) ? code : CVL_LANG_NONE;
}

int cvl_GetLanguage(const char* path) { return cvl_GetLanguageOf(path, 0); }
