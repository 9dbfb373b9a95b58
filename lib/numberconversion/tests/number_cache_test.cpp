// The result cache: hits and misses, variables, the switch, clean-up and its bound, keys.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/number_cache.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;

namespace {

// Result types of their own, so that each test has its own store counter.
struct HitResult {
  std::string text;
};
struct EvictResult {
  int value = 0;
};

struct Switchable {
  NumberCacheSettings settings;
  NumberCacheSettingsSource Source() {
    return [this] { return settings; };
  }
};

Vo::String Key(int i) { return Vo::String().Format(u"client:cp:%d", i); }

}  // namespace

TEST(NumberCacheTest, HitsMissesAndVariables) {
  Switchable s;
  NumberCache<HitResult> cache(u"Normalize", s.Source());
  HitResult result;
  EXPECT_FALSE(cache.GetResult(u"k", result, nullptr));
  EXPECT_EQ(cache.GetMissCount(), 1u);

  VariableSet produced;
  produced.SetFromText(u"Domestic=089;Prefix=0");
  cache.AddResult(u"k", HitResult{"+4989"}, &produced);
  cache.AddResult(u"bare", HitResult{"+1"}, nullptr);
  VariableSet mine;
  mine.SetFromText(u"Own=1");
  ASSERT_TRUE(cache.GetResult(u"k", result, &mine));
  EXPECT_EQ(result.text, "+4989");
  EXPECT_EQ(Narrow(mine.GetText()), "Domestic=089;Prefix=0");
  mine.SetFromText(u"Own=1");
  ASSERT_TRUE(cache.GetResult(u"bare", result, &mine));
  EXPECT_EQ(Narrow(mine.GetText()), "Own=1");  // nothing stored: the caller's set stays
  EXPECT_FALSE(cache.GetResult(u"K", result, nullptr));  // keys are case-sensitive

  cache.AddResult(u"k", HitResult{"+4930"}, nullptr);  // replaces
  ASSERT_TRUE(cache.GetResult(u"k", result, nullptr));
  EXPECT_EQ(result.text, "+4930");
  EXPECT_EQ(cache.GetHitCount(), 3u);

  s.settings.enabled = false;
  EXPECT_FALSE(cache.GetResult(u"k", result, nullptr));
  cache.AddResult(u"new", HitResult{"x"}, nullptr);
  EXPECT_EQ(cache.GetHitCount(), 3u);
  EXPECT_EQ(cache.GetMissCount(), 2u);
  s.settings.enabled = true;
  EXPECT_FALSE(cache.GetResult(u"new", result, nullptr));

  cache.Clear();
  EXPECT_FALSE(cache.GetResult(u"k", result, nullptr));
  EXPECT_EQ(cache.GetMissCount(), 4u);
}

TEST(NumberCacheTest, CleanUpAtThe101stStoreKeepsTheRecentOnes) {
  Switchable s;
  s.settings.maxItems = 50;
  NumberCache<EvictResult> cache(u"CallType", s.Source());
  LogCapture capture;
  for (int i = 0; i < 100; ++i) cache.AddResult(Key(i), EvictResult{i}, nullptr);
  EXPECT_EQ(cache.GetSize(), 100u);  // no clean-up yet
  EvictResult result;
  ASSERT_TRUE(cache.GetResult(Key(3), result, nullptr));  // an old entry, used again
  cache.AddResult(Key(100), EvictResult{100}, nullptr);   // the 101st store
  // The last max + 1 stores survive, and the entry hit since.
  EXPECT_EQ(cache.GetSize(), 52u);
  EXPECT_TRUE(cache.GetResult(Key(3), result, nullptr));
  EXPECT_TRUE(cache.GetResult(Key(50), result, nullptr));
  EXPECT_FALSE(cache.GetResult(Key(49), result, nullptr));
  bool statistics = false, cleanUp = false;
  for (const auto& line : capture.Take()) {
    statistics |= line.find("NumberCache CallType statistics: hit ratio") != std::string::npos;
    cleanUp |= line.find("NumberCache CallType clean up: removing 49 items from the cache") != std::string::npos;
  }
  EXPECT_TRUE(statistics);
  EXPECT_TRUE(cleanUp);

  // Lookups alone cannot keep more than twice max entries alive: the least recently used go.
  s.settings.maxItems = 10;
  for (int i = 0; i < 101; ++i) {
    for (int h = 200; h < 200 + i && h < 260; ++h) cache.GetResult(Key(h), result, nullptr);
    cache.AddResult(Key(200 + i), EvictResult{i}, nullptr);
  }
  EXPECT_LE(cache.GetSize(), 21u);
  EXPECT_TRUE(cache.GetResult(Key(300), result, nullptr));  // the newest stays

  s.settings.maxItems = 0;
  for (int i = 0; i < 101; ++i) cache.AddResult(Key(400 + i), EvictResult{i}, nullptr);
  EXPECT_EQ(cache.GetSize(), 1u);  // only the entry just stored
}

// Every entry stays found with its own result while the cache grows and after clean-ups remove
// others; nothing removed is found.
TEST(NumberCacheTest, EntriesStayFoundThroughGrowthAndCleanUps) {
  struct GrowResult {
    int value = 0;
  };
  Switchable s;
  s.settings.maxItems = 5000;
  NumberCache<GrowResult> cache(u"Grow", s.Source());
  GrowResult result;
  for (int i = 0; i < 2000; ++i) {
    cache.AddResult(Key(i), GrowResult{i}, nullptr);
    if (i % 97 == 0) cache.AddResult(Key(i / 2), GrowResult{-i}, nullptr);  // replaces in place
  }
  ASSERT_EQ(cache.GetSize(), 2000u);
  const auto expected = [](int i) {
    if (i >= 3000) return (i - 3000) % 101;
    for (int by : {2 * i, 2 * i + 1})
      if (by < 2000 && by % 97 == 0) return -by;
    return i;
  };
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(cache.GetResult(Key(i), result, nullptr)) << i;
    EXPECT_EQ(result.value, expected(i)) << i;
  }
  EXPECT_FALSE(cache.GetResult(Key(2000), result, nullptr));

  s.settings.maxItems = 300;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 101; ++i) cache.AddResult(Key(3000 + 101 * round + i), GrowResult{i}, nullptr);
  const std::size_t size = cache.GetSize();
  EXPECT_LT(size, 2000u);
  std::size_t found = 0;
  for (int i = 0; i < 3303; ++i)
    if (cache.GetResult(Key(i), result, nullptr)) {
      ++found;
      EXPECT_EQ(result.value, expected(i)) << i;
    }
  EXPECT_EQ(found, size);
  EXPECT_TRUE(cache.GetResult(Key(3302), result, nullptr));  // the newest
}

// Numbers and texts come back equal to what was stored, whatever the caller's object held
// before (variables, a longer text), and a replacement may change how the result is kept.
TEST(NumberCacheTest, NumbersAndTextsComeBackAsStored) {
  NumberCache<PhoneNumber> numbers(u"Normalize");
  const PhoneNumber stored[] = {
      PhoneNumber(u"+49891234567"), PhoneNumber(u"p200"), PhoneNumber(u"0891234"), PhoneNumber(),
      PhoneNumber(u"+49:8\\9", PhoneNumber::External),  // the form as given, not read from the text
      PhoneNumber(u"+4930123;Domestic=030;Prefix=0"),
  };
  for (std::size_t i = 0; i < std::size(stored); ++i) numbers.AddResult(Key(int(i)), stored[i], nullptr);
  for (std::size_t i = 0; i < std::size(stored); ++i) {
    PhoneNumber result(u"+123456789012345678901234567890;Old=1");
    ASSERT_TRUE(numbers.GetResult(Key(int(i)), result, nullptr)) << i;
    EXPECT_EQ(result.GetForm(), stored[i].GetForm()) << i;
    EXPECT_EQ(result.GetNumber(), stored[i].GetNumber()) << i;
    EXPECT_EQ(result.GetPrefixedNumber(), stored[i].GetPrefixedNumber()) << i;
    EXPECT_EQ(result.GetText(), stored[i].GetText()) << i;
    EXPECT_EQ(result.IsEmpty(), stored[i].IsEmpty()) << i;
  }
  numbers.AddResult(Key(0), PhoneNumber(u"+1;A=1"), nullptr);  // text form replaced by a value
  numbers.AddResult(Key(5), PhoneNumber(u"p7"), nullptr);      // and the other way
  PhoneNumber result;
  ASSERT_TRUE(numbers.GetResult(Key(0), result, nullptr));
  EXPECT_EQ(Narrow(result.GetText()), "+1;A=1");
  ASSERT_TRUE(numbers.GetResult(Key(5), result, nullptr));
  EXPECT_EQ(Narrow(result.GetText()), "p7");
  EXPECT_FALSE(result.HasVariables());

  NumberCache<Vo::String> texts(u"Localize");
  texts.AddResult(u"long", Vo::String(u"0049891234567890123"), nullptr);
  texts.AddResult(u"empty", Vo::String(), nullptr);
  Vo::String text(u"an earlier, longer text than any stored");
  ASSERT_TRUE(texts.GetResult(u"long", text, nullptr));
  EXPECT_EQ(Narrow(text), "0049891234567890123");
  ASSERT_TRUE(texts.GetResult(u"empty", text, nullptr));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(numbers.GetSize(), std::size(stored));
}

// Keys and texts of every length from 0 to 70, their characters kept in bytes or not (a
// character above 255 in the key, in the text, or none), come back as stored; a key that differs
// from a stored one at any place, in its low byte or in its high byte alone, finds nothing.
TEST(NumberCacheTest, KeysAndTextsOfEveryLengthAndWidth) {
  struct Width {
    char16_t keyChar, textChar;
  };
  const Width widths[] = {{u'7', u'4'}, {u'\u0100', u'4'}, {u'7', u'\u20ac'}, {u'\u00ff', u'\u00fe'}};
  for (const Width& width : widths) {
    NumberCache<Vo::String> texts(u"Localize");
    const auto key = [&](std::size_t length) {
      std::u16string text;
      for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'0' + i % 10));
      if (length > 0) text[length / 2] = width.keyChar;
      return text;
    };
    const auto value = [&](std::size_t length) {
      std::u16string text(length, u'5');
      if (length > 0) text[length - 1] = width.textChar;
      return text;
    };
    for (std::size_t length = 0; length <= 70; ++length)
      texts.AddResult(Vo::String(key(length)), Vo::String(value(length)), nullptr);
    for (std::size_t length = 0; length <= 70; ++length) {
      Vo::String result(u"an earlier text");
      ASSERT_TRUE(texts.LookUp(key(length), result, nullptr)) << length;
      EXPECT_EQ(result.Str(), value(length)) << length;
      for (std::size_t at = 0; at < length; ++at)
        for (const char16_t change : {char16_t{1}, char16_t{0x100}}) {
          std::u16string other = key(length);
          other[at] = static_cast<char16_t>(other[at] ^ change);
          EXPECT_FALSE(texts.LookUp(other, result, nullptr)) << length << " " << at << " " << int(change);
        }
    }
  }

  // Numbers with variables keep the variables produced and the number as a value of its own.
  NumberCache<PhoneNumber> numbers(u"Normalize");
  VariableSet produced;
  produced.SetFromText(u"Domestic=089");
  for (std::size_t length = 0; length <= 70; ++length)
    numbers.AddResult(Vo::String(std::u16string(length, u'8')), PhoneNumber(u"+4989;Prefix=0"),
                      length % 2 ? &produced : nullptr);
  for (std::size_t length = 0; length <= 70; ++length) {
    PhoneNumber result;
    VariableSet variables;
    ASSERT_TRUE(numbers.LookUp(std::u16string(length, u'8'), result, &variables)) << length;
    EXPECT_EQ(Narrow(result.GetText()), "+4989;Prefix=0");
    EXPECT_EQ(Narrow(variables.GetText()), length % 2 ? "Domestic=089" : "") << length;
  }

  // Texts too long for the entry's text length are kept as values.
  NumberCache<Vo::String> longTexts(u"Localize");
  const std::uint32_t longLengths[] = {65534, 65535, 70000};
  for (const std::uint32_t length : longLengths)
    longTexts.AddResult(Vo::String(length), Vo::String(std::u16string(length, u'9')), nullptr);
  for (const std::uint32_t length : longLengths) {
    Vo::String result;
    ASSERT_TRUE(longTexts.GetResult(Vo::String(length), result, nullptr)) << length;
    EXPECT_EQ(result.Str(), std::u16string(length, u'9')) << length;
  }
}

namespace {

// A request's parts and the key they make.
struct KeyCase {
  const VariableSet* input;
  const char16_t* client;
  const char16_t* connectPoint;
  const char16_t* number;
  const char* key;
};

}  // namespace

TEST(NumberCacheTest, KeysOfDifferentRequestsNeverMeet) {
  VariableSet input;
  input.SetFromText(u"Location=Munich");
  const KeyCase cases[] = {
      {nullptr, u"Default", u"cp", u"0891", "Default:cp:0891"},
      {&input, u"Default", u"cp", u"0891", "Location=Munich:Default:cp:0891"},
      {nullptr, u"a:b", u"c", u"1", "a\\:b:c:1"},
      {nullptr, u"a", u"b:c", u"1", "a:b\\:c:1"},
      {nullptr, u"a\\", u"b", u"1", "a\\\\:b:1"},
      {nullptr, u"x:\\:y", u"", u"", "x\\:\\\\\\:y::"},
      // In this order through one key buffer too: the client and connect point it keeps from the
      // last key follow every change of the request.
      {nullptr, u"Fax", u"Office", u"1", "Fax:Office:1"},
      {nullptr, u"Fax", u"Office", u"22", "Fax:Office:22"},
      {nullptr, u"Fax:", u"Office", u"3", "Fax\\::Office:3"},
      {nullptr, u"Fax", u"Office", u"4", "Fax:Office:4"},
      {&input, u"Fax", u"Office", u"5", "Location=Munich:Fax:Office:5"},
      {nullptr, u"Fax", u"Office", u"6", "Fax:Office:6"},
      {nullptr, u"Fax", u"Desk", u"7", "Fax:Desk:7"},
      {nullptr, u"Fa", u"xDesk", u"8", "Fa:xDesk:8"},
      {nullptr, u"", u"", u"", "::"},
      {nullptr, u"A very long client name to make the buffer grow", u"Office", u"9",
       "A very long client name to make the buffer grow:Office:9"},
  };
  NumberCacheKeyBuffer buffer;
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(BuildNumberCacheKey(c.input, c.client, c.connectPoint, c.number)), c.key);
    EXPECT_EQ(Narrow(Vo::String(std::u16string(buffer.Build(c.input, c.client, c.connectPoint, c.number)))), c.key);
  }
}

// The buffer the conversions build their keys in: a "\" or ":" at every place of numbers of 1 to
// 12 characters is quoted, characters that share a byte with one are not.
TEST(NumberCacheTest, TheKeyBufferQuotesEveryPlace) {
  NumberCacheKeyBuffer buffer;
  auto built = [&](const VariableSet* input, const char16_t* client, const char16_t* connectPoint,
                   const std::u16string& number) {
    const std::u16string key(buffer.Build(input, client, connectPoint, Vo::String(number)));
    EXPECT_EQ(key, BuildNumberCacheKey(input, client, connectPoint, Vo::String(number)).Str());
    return key;
  };
  for (std::size_t length = 1; length <= 12; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (const char16_t special : {u':', u'\\'}) {
        std::u16string number(length, u'5');
        number[at] = special;
        std::u16string quoted = number;
        quoted.insert(at, 1, u'\\');
        EXPECT_EQ(built(nullptr, u"c", u"p", number), u"c:p:" + quoted) << length << " " << at;
      }
  const std::u16string nearMisses = u"\u3a3a\u5c5c\u013a\u5c00;]12";
  EXPECT_EQ(built(nullptr, u"c", u"p", nearMisses), u"c:p:" + nearMisses);
}

namespace {

// The key a request keeps, when it keeps one, is the key BuildNumberCacheKey makes of its parts.
void ExpectKeptKey(const NormalizeParam& request, bool kept, const std::string& label) {
  const std::u16string built =
      BuildNumberCacheKey(nullptr, request.GetClient(), request.GetConnectPoint(), request.GetNumber()).Str();
  const bool keeps = request.GetKeyPrefixLength() > 0 && request.HasKeyTail();
  EXPECT_EQ(keeps, kept) << label;
  if (!keeps) return;
  const unsigned char* bytes = request.GetKeyBytes();
  const std::u16string keptKey(bytes, bytes + request.GetKeyPrefixLength() + request.GetKeyTailLength());
  EXPECT_EQ(keptKey, built) << label;
}

}  // namespace

// Requests keep their key in bytes only when every part fits them and the number needs no
// quoting; the key follows every change of the request, copies and assignments included.
TEST(NumberCacheTest, RequestsKeepTheKeyTheBufferBuilds) {
  struct Case {
    const char16_t* client;
    const char16_t* connectPoint;
    const char16_t* number;
    bool kept;
  };
  const std::u16string longest(32, u'7'), tooLong(33, u'7');
  // "<40 c>:Office:" takes all 48 bytes of the pair's room, one more "c" is too many.
  const std::u16string fullPair(40, u'c'), tooLongPair(41, u'c');
  const Case cases[] = {
      {u"Fax", u"Office", u"0049891234567", true},
      {u"", u"", u"", true},
      {u"a:b", u"c\\d", u"1", true},              // quoted client and connect point
      {u"Fax", u"Office", u"08:9", false},          // a number that needs quoting
      {u"Fax", u"Office", u"089\\", false},
      {u"F\u00e4x", u"B\u00fcro", u"\u00ff", true},  // characters below 256 in every part
      {u"F\u0101x", u"Office", u"1", false},        // above 255
      {u"Fax", u"Office", u"1\u20ac", false},
      {u"Fax", u"Office", longest.c_str(), true},
      {u"Fax", u"Office", tooLong.c_str(), false},
      {fullPair.c_str(), u"Office", longest.c_str(), true},
      {tooLongPair.c_str(), u"Office", u"1", false},
      {u"A very long client name to take more than the room", u"Office", u"1", false},
  };
  for (const Case& c : cases) {
    const NormalizeParam request(c.number, c.client, c.connectPoint, VariableSet());
    ExpectKeptKey(request, c.kept, Narrow(Vo::String(c.client)) + "|" + Narrow(Vo::String(c.number)));
  }

  NormalizeParam request(u"0891", u"Fax", u"Office", VariableSet());
  request.SetClient(u"Mail:box");
  ExpectKeptKey(request, true, "client set");
  request.SetConnectPoint(u"A very long connect point name to take more than the room");
  ExpectKeptKey(request, false, "connect point too long");
  request.SetNumber(u"0301");
  request.SetConnectPoint(u"Desk");
  ExpectKeptKey(request, true, "connect point set again");  // the number set meanwhile follows the pair
  request.SetNumber(u"04:0");
  ExpectKeptKey(request, false, "number to quote");
  request.SetNumber(u"040");
  ExpectKeptKey(request, true, "number set");
  const NormalizeParam copy(request);
  ExpectKeptKey(copy, true, "copy");
  NormalizeParam assigned(u"1", u"Other", u"Point", VariableSet());
  assigned = request;
  ExpectKeptKey(assigned, true, "assigned");
  EXPECT_EQ(Narrow(assigned.GetNumber()), "040");
  // Assigning the request part alone keeps the number and its place in the key.
  static_cast<ConvertParam&>(assigned) = ConvertParam(u"Fax", u"Office", VariableSet());
  ExpectKeptKey(assigned, true, "request part assigned");
  EXPECT_EQ(Narrow(assigned.GetNumber()), "040");
}

// More threads count at once than there are slots of their own, and later threads take over
// the slots of ended ones: every hit counts.
TEST(NumberCacheTest, HitsFromManyThreadsCountExactly) {
  NumberCache<std::string> cache(u"Localize");
  cache.AddResult(Key(1), "one", nullptr);
  constexpr int kThreads = static_cast<int>(kOwnedThreadSlots) + 8, kHits = 200;
  for (int wave = 0; wave < 2; ++wave) {
    std::latch counted(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        std::string result;
        for (int i = 0; i < kHits; ++i) EXPECT_TRUE(cache.GetResult(Key(1), result, nullptr));
        counted.arrive_and_wait();  // no thread ends, giving its slot back, before all have counted
      });
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(cache.GetHitCount(), 2u * kThreads * kHits);
  EXPECT_EQ(cache.GetMissCount(), 0u);
}

TEST(NumberCacheTest, ConcurrentLookupsAndStores) {
  NumberCache<std::string> cache(u"Localize");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&cache, t] {
      std::string result;
      for (int i = 0; i < 500; ++i) {
        const Vo::String key = Key(i % 37);
        if (cache.GetResult(key, result, nullptr))
          EXPECT_EQ(result, Narrow(key));
        else
          cache.AddResult(key, Narrow(key), nullptr);
        if (t == 0 && i % 100 == 99) cache.Clear();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(cache.GetHitCount() + cache.GetMissCount(), 4u * 500u);  // no count lost between threads
}
