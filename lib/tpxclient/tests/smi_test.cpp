/*
 * Builds SMI messages with the generators and reads them back, by raw offset and through the
 * accessors, so both sides are held to one byte layout. A message is a 220-byte header followed by
 * objects, each with a 16-byte head, and may have at most 4096 bytes in total. Later tests damage
 * or cut finished messages and expect the accessors to refuse what no longer fits. The last ones
 * cover request names and the timestamp that follows a comma in a name.
 */
#include "tpxclient/smi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "tpxclient/wire.h"

namespace {

using tpx::wire::GetU16;
using tpx::wire::GetU32;
using tpx::wire::PutU32;

// Describes an object whose bytes go into the message. The descriptor holds just the pointer, so
// the data must outlive the generator call; the size tests pass null because those messages are
// refused.
SMI_OBJDESC Data(std::uint32_t tag, const void* data, std::uint32_t length) {
  SMI_OBJDESC d;
  d.tag = tag;
  d.length = length;
  d.type = SMI_OBJTYPE_DATA;
  d.data = data;
  return d;
}

// Describes a file object: data points to the name, and length is a number stored as given,
// unrelated to the length of the name.
SMI_OBJDESC File(std::uint32_t tag, const char* name, std::uint32_t length = 0) {
  SMI_OBJDESC d;
  d.tag = tag;
  d.length = length;
  d.type = SMI_OBJTYPE_FILE;
  d.data = name;
  return d;
}

// Pins the header to fixed offsets, so a moved field fails here even if writer and reader moved
// together. The first object head starts at 220 with mark, tag, length and type, and its data
// starts at 236.
TEST(SmiGenerators, HeaderLayout) {
  SmiMessagePtr m(SMI_GenHeader("ZVK:MAILBOX/alice", "ZVK:MTA", 7, SMI_TRANSACTION, SMI_REQUEST,
                                0x01020304, SMI_OBJTAG_TRANSACTION, 10));
  ASSERT_TRUE(m);
  const std::uint8_t* p = m.get();
  EXPECT_EQ(GetU16(p + 0), 16);
  EXPECT_EQ(GetU16(p + 2), 1);
  EXPECT_EQ(GetU16(p + 4), 4662);
  // The recipient comes first in the message, although the sender is the first argument.
  EXPECT_STREQ(reinterpret_cast<const char*>(p + 8), "ZVK:MTA");
  EXPECT_STREQ(reinterpret_cast<const char*>(p + 72), "ZVK:MAILBOX/alice");
  EXPECT_EQ(p[136], 0);
  EXPECT_EQ(GetU32(p + 200), 7u);
  EXPECT_EQ(GetU32(p + 204), 52u);
  EXPECT_EQ(GetU16(p + 208), 1);
  EXPECT_EQ(GetU16(p + 210), 0);
  EXPECT_EQ(GetU32(p + 212), 0x01020304u);
  EXPECT_EQ(GetU32(p + 216), 1u);
  EXPECT_EQ(GetU32(p + 220), SMI_MOID);
  EXPECT_EQ(GetU32(p + 224), 40u);
  EXPECT_EQ(GetU32(p + 228), 10u);
  EXPECT_EQ(GetU16(p + 232), 2);
  EXPECT_EQ(GetU16(p + 234), 0);
  // 220 for the header, 16 for the object head and 10 for the data.
  EXPECT_EQ(SMI_Size(p, 246), 246u);
}

TEST(SmiGenerators, SizeLimits) {
  // Tag 0 with length 0 gives a message without an object: the count is 0 and the size is that of
  // the header alone.
  SmiMessagePtr empty(SMI_GenHeader(nullptr, nullptr, 0, SMI_LOGIN, SMI_REQUEST, 0, 0, 0));
  ASSERT_TRUE(empty);
  EXPECT_EQ(GetU32(empty.get() + 216), 0u);
  EXPECT_EQ(SMI_Size(empty.get(), SMI_HEADER_SIZE), SMI_HEADER_SIZE);

  // 220 + 16 + 3860 is exactly 4096; one byte more is refused.
  SmiMessagePtr largest(SMI_GenHeader("a", "b", 0, SMI_SEND, SMI_REQUEST, 0, 1, 3860));
  ASSERT_TRUE(largest);
  EXPECT_EQ(SMI_Size(largest.get(), 4096), 4096u);
  EXPECT_FALSE(SMI_GenHeader("a", "b", 0, SMI_SEND, SMI_REQUEST, 0, 1, 3861));
  // A length that would wrap a 32-bit sum is refused too.
  EXPECT_FALSE(SMI_GenHeader("a", "b", 0, SMI_SEND, SMI_REQUEST, 0, 1, 0xFFFFFFF0u));

  // In 32 bits these two lengths add up to 0x100, which would look like a small message. The sum
  // must not wrap before it is compared with the limit.
  const SMI_OBJDESC huge[2] = {Data(1, nullptr, 0xFFFFFF00u), Data(2, nullptr, 0x200)};
  EXPECT_FALSE(SMI_GenObject("a", "b", 0, SMI_SEND, SMI_REQUEST, 0, 2, huge));
  SMI_OBJDESC bad = Data(1, nullptr, 4);
  // Type 3 is neither data nor file, so the generator must refuse it.
  bad.type = 3;
  EXPECT_FALSE(SMI_GenObject("a", "b", 0, SMI_SEND, SMI_REQUEST, 0, 1, &bad));
  EXPECT_FALSE(SMI_GenObject("a", "b", 0, SMI_SEND, SMI_REQUEST, 0, -1, &bad));
}

// Written into a buffer, a message has the bytes of the allocated one (over whatever the buffer
// held); one that is too long or does not fit leaves the buffer as it was.
TEST(SmiGenerators, FilledInPlaceAsAllocated) {
  // Length 100 needs 220 + 16 + 100 = 336 bytes, so room for 335 is one short. Length 3861 would
  // fit in the 8192 bytes but makes a message of 4097, over the limit.
  const struct {
    std::uint32_t length;
    std::size_t room;
    bool fits;
  } cases[] = {{0, 4096, true}, {1548, 4096, true}, {3860, 4096, true}, {100, 335, false}, {3861, 8192, false}};
  for (const auto& c : cases) {
    // The pattern shows both leftovers, where the filler must write zeros, and writes where it
    // must leave the buffer alone.
    std::vector<std::uint8_t> buffer(c.room, 0xA5);
    const std::size_t size = SMI_FillHeader(buffer.data(), buffer.size(), "ZVK:MAILBOX/alice", "ZVK:MTA", 7,
                                            SMI_TRANSACTION, SMI_REQUEST, 42, 9, c.length);
    SmiMessagePtr allocated(
        SMI_GenHeader("ZVK:MAILBOX/alice", "ZVK:MTA", 7, SMI_TRANSACTION, SMI_REQUEST, 42, 9, c.length));
    if (!c.fits) {
      EXPECT_EQ(size, 0u) << c.length;
      EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xA5), static_cast<long>(c.room)) << c.length;
      continue;
    }
    ASSERT_TRUE(allocated) << c.length;
    ASSERT_EQ(size, SMI_Size(allocated.get(), SMI_MAX_SIZE)) << c.length;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<long>(size), allocated.get())) << c.length;
    // With length 3860 the message fills the buffer to its end, and buffer[size] would then be
    // read out of bounds.
    if (size < c.room) { EXPECT_EQ(buffer[size], 0xA5) << c.length; }  // nothing written past the message
  }
}

// A 64-character address leaves no room for a terminator in its field, bytes 72 to 135. It is
// therefore compared with memcmp, and a reader must stop at the field's end.
TEST(SmiGenerators, AddressOf64CharactersFillsTheField) {
  const std::string sixty_four(64, 'x');
  SmiMessagePtr m(SMI_GenHeader(sixty_four.c_str(), "ZVK:MTA", 0, SMI_SEND, SMI_REQUEST, 0, 0, 0));
  ASSERT_TRUE(m);
  EXPECT_EQ(std::memcmp(m.get() + 72, sixty_four.data(), 64), 0);
  EXPECT_EQ(m.get()[136], 0);  // the next field is untouched
}

TEST(SmiGenerators, ObjectsFollowOneAnother) {
  const std::uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const SMI_OBJDESC objects[2] = {File(SMI_OBJTAG_DOC, "C:\\temp\\doc.fax", 1234),
                                  Data(SMI_OBJTAG_SEND, ten, 10)};
  SmiMessagePtr m(SMI_GenObject("ZVK:A/u", "ZVK:B", 0, SMI_SEND, SMI_REQUEST, 9, 2, objects));
  ASSERT_TRUE(m);
  // A file object takes 144 bytes, a 16-byte head and 128 for the name, whatever its length field
  // says. The data object takes 16 + 10, so the total is 390.
  EXPECT_EQ(SMI_Size(m.get(), 4096), 220u + 144 + 26);

  const std::uint8_t* file = SMI_GetObject(m.get(), 390, 0);
  ASSERT_EQ(file, m.get() + 220);
  EXPECT_EQ(GetU32(file + 8), 1234u);
  EXPECT_EQ(GetU16(file + 12), SMI_OBJTYPE_FILE);
  EXPECT_STREQ(reinterpret_cast<const char*>(file + 16), "C:\\temp\\doc.fax");

  std::uint32_t length = 0;
  const std::uint8_t* data = SMI_GetObjectData(m.get(), 390, SMI_OBJTAG_SEND, &length);
  // Skips the header, the whole file object and the head of the second object: the data starts at
  // 380.
  ASSERT_EQ(data, m.get() + 220 + 144 + 16);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(std::memcmp(data, ten, 10), 0);

  EXPECT_EQ(SMI_GetObject(m.get(), 390, 2), nullptr);   // index equal to the count
  EXPECT_EQ(SMI_GetObject(m.get(), 390, -1), nullptr);
  EXPECT_EQ(SMI_FindObject(m.get(), 390, 99), nullptr);

  std::uint8_t* copy = nullptr;
  ASSERT_TRUE(SMI_Copy(&copy, m.get(), 390));
  // The copy is a block of its own, so it gets an owner at once; copy stays usable as long as
  // owned lives.
  SmiMessagePtr owned(copy);
  EXPECT_EQ(std::memcmp(copy, m.get(), 390), 0);
}

// A name of 126 characters is kept whole. One of 127 is not cut: the message is still made, with
// an empty name in that object, so success alone does not prove that the name was stored.
TEST(SmiGenerators, FileNameLimits) {
  const std::string ok(126, 'f'), too_long(127, 'f');
  const SMI_OBJDESC objects[2] = {File(SMI_OBJTAG_DOC, ok.c_str()),
                                  File(SMI_OBJTAG_DOC, too_long.c_str())};
  SmiMessagePtr m(SMI_GenObject("a", "b", 0, SMI_SEND, SMI_REQUEST, 0, 2, objects));
  ASSERT_TRUE(m);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.get() + 236)), ok);
  EXPECT_EQ(m.get()[220 + 144 + 16], 0);  // too long: left empty
}

TEST(SmiGenerators, AnswersSwapAddressesAndKeepTheRequest) {
  SmiMessagePtr request(SMI_GenHeader("ZVK:A/u", "ZVK:MTA", 5, SMI_LOGIN, SMI_REQUEST, 77,
                                      SMI_OBJTAG_LOGIN, 132));
  ASSERT_TRUE(request);
  // Sets the flags word, which the generator takes no argument for, to show which kind of answer
  // carries it over.
  tpx::wire::PutU16(request.get() + 6, 0x0101);

  // The last argument is the status; value, request type and call id come from the request.
  SmiMessagePtr answer(SMI_GenAnswer(request.get(), SMI_OBJTAG_LOGIN, 132, 3));
  ASSERT_TRUE(answer);
  SmiHeader h;
  ASSERT_TRUE(SmiHeader::Read(answer.get(), SMI_Size(answer.get(), 4096), h));
  EXPECT_EQ(SmiHeader::Text(h.sender), "ZVK:MTA");
  EXPECT_EQ(SmiHeader::Text(h.recipient), "ZVK:A/u");
  EXPECT_EQ(h.value, 5u);
  EXPECT_EQ(h.request_type, SMI_LOGIN);
  EXPECT_EQ(h.mode, SMI_ANSWER);
  EXPECT_EQ(h.status, 3);
  EXPECT_EQ(h.call_id, 77u);
  EXPECT_EQ(h.flags, 0);  // only the several-object answer carries the word over

  const std::uint8_t byte = 1;
  const SMI_OBJDESC one = Data(12, &byte, 1);
  SmiMessagePtr answer2(SMI_GenAnswerObjects(request.get(), 1, &one, 2));
  ASSERT_TRUE(answer2);
  // 220 + 16 + 1 = 237 bytes, the header and one object with a single byte.
  ASSERT_TRUE(SmiHeader::Read(answer2.get(), 237, h));
  EXPECT_EQ(h.flags, 0x0101);
  EXPECT_EQ(h.status, 2);
  EXPECT_EQ(h.mode, SMI_ANSWER);
}

// Damages one message step by step. Its three objects of 20 bytes start at 220, 240 and 260, and
// the mark and header id are put back before the next case, so that each failure has one cause.
TEST(SmiAccessors, InvalidMessages) {
  const std::uint8_t a[4] = {}, b[4] = {};
  const SMI_OBJDESC objects[3] = {Data(1, a, 4), Data(2, b, 4), Data(3, b, 4)};
  SmiMessagePtr m(SMI_GenObject("a", "b", 0, SMI_SEND, SMI_REQUEST, 0, 3, objects));
  ASSERT_TRUE(m);
  const std::size_t size = SMI_Size(m.get(), 4096);
  ASSERT_EQ(size, 220u + 3 * 20);

  // The second object loses its mark: the first is still found, nothing after it.
  PutU32(m.get() + 240, 0x12345678);
  // SMI_Size refuses the whole message for one bad object, while a search still returns what lies
  // before the damage.
  EXPECT_EQ(SMI_Size(m.get(), size), 0u);
  EXPECT_EQ(SMI_FindObject(m.get(), size, 1), m.get() + 220);
  EXPECT_EQ(SMI_FindObject(m.get(), size, 2), nullptr);
  EXPECT_EQ(SMI_FindObject(m.get(), size, 3), nullptr);
  EXPECT_EQ(SMI_GetObject(m.get(), size, 2), nullptr);
  PutU32(m.get() + 240, SMI_MOID);

  // A wrong header id.
  tpx::wire::PutU16(m.get() + 4, 4663);
  EXPECT_EQ(SMI_Size(m.get(), size), 0u);
  tpx::wire::PutU16(m.get() + 4, SMI_MHID);

  // Fewer bytes held than the message claims.
  EXPECT_EQ(SMI_Size(m.get(), size - 1), 0u);
  // Without its last byte the third object, which ends at 280, no longer fits and must not be
  // found.
  EXPECT_EQ(SMI_FindObject(m.get(), size - 1, 3), nullptr);
  EXPECT_EQ(SMI_GetObject(m.get(), size - 1, 2), nullptr);
  EXPECT_EQ(SMI_Size(m.get(), 100), 0u);
  EXPECT_EQ(SMI_Size(nullptr, 4096), 0u);

  // An object length that points far outside the message.
  PutU32(m.get() + 228, 0xFFFFFFF0u);
  EXPECT_EQ(SMI_Size(m.get(), size), 0u);
  // In 32-bit arithmetic 236 + 0xFFFFFFF0 wraps to 220, the start of the same object, so a
  // careless walk would never end.
  EXPECT_EQ(SMI_FindObject(m.get(), size, 2), nullptr);
  EXPECT_EQ(SMI_GetObject(m.get(), size, 1), nullptr);
  EXPECT_EQ(SMI_GetObjectData(m.get(), size, 1), nullptr);
}

TEST(SmiAccessors, ObjectCountBeyondTheObjects) {
  SmiMessagePtr m(SMI_GenHeader("a", "b", 0, SMI_SEND, SMI_REQUEST, 0, 5, 8));
  ASSERT_TRUE(m);
  PutU32(m.get() + 216, 0xFFFFFFFFu);
  // The message has one object and 244 bytes but claims over four billion objects. The size is 0
  // because they are not there; a search must end where the bytes do, yet still finds tag 5 before
  // that point.
  EXPECT_EQ(SMI_Size(m.get(), 244), 0u);
  EXPECT_EQ(SMI_FindObject(m.get(), 244, 6), nullptr);
  EXPECT_EQ(SMI_FindObject(m.get(), 244, 5), m.get() + 220);
}

// Walks many random, mutated and truncated messages: every accessor must stay inside the bytes
// it was given (ASan checks every read) and agree with the others.
TEST(SmiAccessors, SeededRandomWalksStayInBounds) {
  std::mt19937 rng(20240601);
  const std::uint8_t payload[300] = {};
  for (int round = 0; round < 4000; ++round) {
    std::vector<SMI_OBJDESC> objects;
    const int count = static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      // A file's length field does not affect the message size, so it may be any 32-bit number.
      // Data lengths stay below 300, the size of payload.
      if (rng() % 3 == 0)
        objects.push_back(File(rng() % 50, "file.dat", rng()));
      else
        objects.push_back(Data(rng() % 50, payload, rng() % 300));
    }
    SmiMessagePtr m(SMI_GenObject("ZVK:A/u", "ZVK:B", 0, SMI_SEND, SMI_REQUEST, 0, count,
                                  objects.data()));
    // Five objects of at most 16 + 299 bytes and the header stay well under 4096, so the generator
    // has no reason to fail.
    ASSERT_TRUE(m);
    const std::size_t size = SMI_Size(m.get(), 4096);
    ASSERT_GT(size, 0u);

    // Copy into an exact-size buffer, mutate a few bytes, maybe cut it short.
    std::size_t held = size;
    // Half of the rounds keep between the bare header and the full message; one in eight then cuts
    // into the header itself.
    if (rng() % 2) held = SMI_HEADER_SIZE + rng() % (size - SMI_HEADER_SIZE + 1);
    if (rng() % 8 == 0) held = rng() % SMI_HEADER_SIZE;
    // The buffer has exactly the held bytes, so a read past them leaves the heap block and ASan
    // reports it.
    std::vector<std::uint8_t> buffer(m.get(), m.get() + std::min(held, size));
    const int mutations = static_cast<int>(rng() % 4);
    // A cut to 0 bytes leaves nothing to change, and rng() % 0 would be a division by zero.
    for (int k = 0; k < mutations && !buffer.empty(); ++k) {
      const std::size_t at = rng() % buffer.size();
      // Four bytes at once can replace a whole count, mark or length; close to the end, one byte
      // is changed instead.
      if (rng() % 2 && at + 4 <= buffer.size())
        PutU32(buffer.data() + at, rng());
      else
        buffer[at] = static_cast<std::uint8_t>(rng());
    }
    const std::uint8_t* base = buffer.data();
    const std::size_t n = buffer.size();
    const std::size_t walked = SMI_Size(base, n);
    // 0 is a valid result here, as the mutated message may be refused.
    EXPECT_LE(walked, n);
    // Runs from a negative index to beyond the five objects a message can have here.
    for (int i = -1; i < 8; ++i) {
      const std::uint8_t* o = SMI_GetObject(base, n, i);
      if (o != nullptr) {
        EXPECT_GE(o, base + SMI_HEADER_SIZE);
        // The whole 16-byte head must be inside, since a caller reads tag, length and type from
        // it.
        EXPECT_LE(o + SMI_OBJECT_HEAD_SIZE, base + n);
      }
    }
    for (std::uint32_t tag = 0; tag < 50; tag += 7) {
      std::uint32_t length = 0;
      const std::uint8_t* d = SMI_GetObjectData(base, n, tag, &length);
      if (d != nullptr) {
        // The end of the data is checked as well as its start, because a caller trusts the
        // returned length.
        EXPECT_LE(d + length, base + n);
      }
    }
  }
}

TEST(SmiNames, RequestNames) {
  EXPECT_STREQ(SMI_RequestName(2), "SMI_SEND");
  EXPECT_STREQ(SMI_RequestName(52), "SMI_TRANSACTION");
  EXPECT_STREQ(SMI_RequestName(62), "SMI_STRONG_PWD_ENCRYPTION");
  // An unknown number gives a fixed text and not null, both in a gap between known ones and just
  // past 62.
  EXPECT_STREQ(SMI_RequestName(3), "SMI ???");
  EXPECT_STREQ(SMI_RequestName(63), "SMI ???");
}

TEST(SmiNames, Timestamps) {
  std::string name = "report";
  SMI_AppendTimestamp(name);
  SmiDate date;
  ASSERT_TRUE(SMI_ParseTimestamp(name.c_str(), &date));
  EXPECT_GE(date.century, 20);
  // Names are compared up to the comma, so the appended timestamp makes no difference.
  EXPECT_TRUE(SMI_SameName("report", name.c_str()));

  ASSERT_TRUE(SMI_ParseTimestamp("x,2011.03.04 10:20:30", &date));
  // The year is split into century and year, 2011 into 20 and 11. Comparing 8 bytes relies on one
  // byte per field without padding.
  const SmiDate expected{20, 11, 3, 4, 10, 20, 30, 0};
  EXPECT_EQ(std::memcmp(&date, &expected, 8), 0);
  EXPECT_TRUE(SMI_ParseTimestamp("x,2011.03.04T10:20:30", &date));  // any separator
  EXPECT_FALSE(SMI_ParseTimestamp("x,2011.03.04 10:20", &date));
  // The parse before this one succeeded and set 20, so 0 shows that a failure clears the date
  // instead of leaving old values.
  EXPECT_EQ(date.century, 0);  // cleared
  EXPECT_FALSE(SMI_ParseTimestamp("no stamp", &date));
  EXPECT_FALSE(SMI_ParseTimestamp(nullptr, &date));
}

TEST(SmiNames, NameParts) {
  EXPECT_TRUE(SMI_SameName("abc,1", "abc,2"));
  EXPECT_TRUE(SMI_SameName("abc", "abc"));
  EXPECT_FALSE(SMI_SameName("abc", "abcd"));
  EXPECT_FALSE(SMI_SameName("abc", nullptr));
  // An empty part before the comma counts as numeric, and the timestamp after it is not looked at.
  EXPECT_TRUE(SMI_IsNumericName(",2011.03.04 10:20:30"));
  EXPECT_TRUE(SMI_IsNumericName("12345678901"));
  // Eleven digits are still accepted, twelve are not.
  EXPECT_FALSE(SMI_IsNumericName("123456789012"));
  EXPECT_FALSE(SMI_IsNumericName("12a"));
  EXPECT_FALSE(SMI_IsNumericName(nullptr));
}

}  // namespace
