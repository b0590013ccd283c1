// String: sharing and copy on write, the shared empty buffer, unshareable buffers, atomic
// counts, the formatter's size estimate, and loading texts longer than the first room.
#include <gtest/gtest.h>

#include <bsplatform/resources.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/bsstring.h"

namespace {

const StringData *Header(const String &s) { return reinterpret_cast<const StringData *>(s.c_str()) - 1; }

TEST(String, CopiesShareOneBufferUntilOneIsWritten) {
  String a("hello");
  EXPECT_EQ(Header(a)->nRefs, 1);
  EXPECT_EQ(Header(a)->nAllocLength, 5);
  {
    String b(a);
    String c;
    c = a;
    EXPECT_EQ(b.c_str(), a.c_str());
    EXPECT_EQ(c.c_str(), a.c_str());
    EXPECT_EQ(Header(a)->nRefs, 3);

    b += ", world";  // copy on write: b gets a private buffer of exactly the length needed
    EXPECT_NE(b.c_str(), a.c_str());
    EXPECT_STREQ(b, "hello, world");
    EXPECT_EQ(Header(b)->nRefs, 1);
    EXPECT_EQ(Header(b)->nAllocLength, 12);
    EXPECT_STREQ(a, "hello");
    EXPECT_EQ(Header(a)->nRefs, 2);

    c.GetBuffer(0)[0] = 'J';  // writing through the buffer also unshares
    c.ReleaseBuffer();
    EXPECT_STREQ(c, "Jello");
    EXPECT_STREQ(a, "hello");
  }
  EXPECT_EQ(Header(a)->nRefs, 1);
}

TEST(String, WritesReplaceOnlySharedOrTooSmallBuffers) {
  String a("abcdefgh");
  const char *pBuffer = a.c_str();
  a = "xyz";  // private and large enough: written in place
  EXPECT_EQ(a.c_str(), pBuffer);
  EXPECT_EQ(a.GetLength(), 3);
  a += "12345";  // still fits the 8 characters of room
  EXPECT_EQ(a.c_str(), pBuffer);
  EXPECT_STREQ(a, "xyz12345");
  a += "!";  // too small: a new buffer of exactly 9
  EXPECT_EQ(Header(a)->nAllocLength, 9);

  String shared(a);
  shared = "q";  // shared: a new buffer of exactly 1, the other holder keeps its text
  EXPECT_EQ(Header(shared)->nAllocLength, 1);
  EXPECT_STREQ(a, "xyz12345!");

  a = a.c_str() + 3;  // a source inside the string's own buffer
  EXPECT_STREQ(a, "12345!");
  a += a;
  EXPECT_STREQ(a, "12345!12345!");
}

TEST(String, EmptyStringsShareTheStaticBuffer) {
  String a, b(""), c("x", 0), d("text");
  d.Empty();
  String e(a);
  for (const String *s : {&a, &b, &c, &d, &e}) {
    EXPECT_EQ(Header(*s), String::EmptyData());
    EXPECT_STREQ(*s, "");
  }
  EXPECT_EQ(String::EmptyData()->nRefs, -1);
  EXPECT_EQ(String::EmptyData()->nAllocLength, 0);
}

TEST(String, LockedBufferIsCopiedNotShared) {
  String a("secret");
  a.LockBuffer();
  EXPECT_LT(Header(a)->nRefs, 0);
  String b(a);
  String c;
  c = a;
  EXPECT_NE(b.c_str(), a.c_str());
  EXPECT_NE(c.c_str(), a.c_str());
  EXPECT_STREQ(b, "secret");
  EXPECT_EQ(Header(b)->nRefs, 1);

  String d("other");
  a = d;  // assigning to a locked string copies into it: it stays unshared
  EXPECT_NE(a.c_str(), d.c_str());
  EXPECT_STREQ(a, "other");

  a.UnlockBuffer();
  String f(a);
  EXPECT_EQ(f.c_str(), a.c_str());
}

TEST(String, CountsStayExactWhenCopiedFromManyThreads) {
  String shared("shared text");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        String copy(shared);
        String other;
        other = copy;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(Header(shared)->nRefs, 1);
}

int Estimate(LPCSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  int n = String::EstimateFormatLength(pszFormat, args);
  va_end(args);
  return n;
}

TEST(StringFormat, SizeEstimateFollowsTheFormat) {
  EXPECT_EQ(Estimate("abc"), 3);
  EXPECT_EQ(Estimate("100%%"), 4);
  EXPECT_EQ(Estimate("%d", 7), 32);
  EXPECT_EQ(Estimate("%40d", 7), 40);
  EXPECT_EQ(Estimate("%#x", 7), 32);
  EXPECT_EQ(Estimate("%#40x", 7), 42);
  EXPECT_EQ(Estimate("%*d", 50, 7), 50);
  EXPECT_EQ(Estimate("%lld", 7LL), 32);
  EXPECT_EQ(Estimate("%p", nullptr), 32);
  EXPECT_EQ(Estimate("%f", 1.5), 128);
  EXPECT_EQ(Estimate("%10.5f", 1.5), 128);
  EXPECT_EQ(Estimate("%200.5g", 1.5), 205);
  EXPECT_EQ(Estimate("%.*e", 300, 1.5), 300);
  EXPECT_EQ(Estimate("%c", 'x'), 2);
  EXPECT_EQ(Estimate("%5c", 'x'), 7);
  EXPECT_EQ(Estimate("%s", "hello"), 5);
  EXPECT_EQ(Estimate("%s", ""), 1);
  EXPECT_EQ(Estimate("%10s", "abc"), 13);
  EXPECT_EQ(Estimate("%n", nullptr), 0);
  EXPECT_EQ(Estimate("a%sb%dc", "xy", 1), 3 + 2 + 32);
}

TEST(StringFormat, ResultIsExactAndRoomIsTheEstimate) {
  String s;
  s.Format("%s=%d (%c) %.2f%%", "level", 9, 'Y', 12.345);
  EXPECT_STREQ(s, "level=9 (Y) 12.35%");
  EXPECT_EQ(s.GetAllocLength(), 5 + 1 + 32 + 2 + 2 + 2 + 128 + 1);

  std::string longText(1000, 'z');
  s.Format("[%s]", longText.c_str());
  EXPECT_EQ(std::string(s.c_str()), "[" + longText + "]");
  EXPECT_EQ(s.GetLength(), 1002);
}

TEST(StringFormat, LargeFloatingPointNeedsMoreThanTheEstimate) {
  // %f of 1e300 prints over 300 digits, far past the 128 the estimate allows.
  char expected[512];
  int n = snprintf(expected, sizeof(expected), "v=%f", 1e300);
  String s;
  s.Format("v=%f", 1e300);
  EXPECT_EQ(s.GetLength(), n);
  EXPECT_STREQ(s, expected);
}

TEST(StringFormat, ArgumentMayBeTheStringItself) {
  String s("abc");
  s.Format("%s-%s", s.c_str(), s.c_str());
  EXPECT_STREQ(s, "abc-abc");
}

// The test program's own string table (the platform finds it by name in the main program).
const std::string kText254(254, 'a'), kText255(255, 'b'), kText256(256, 'c'), kText511(511, 'd'),
    kText1000(1000, 'e');
// 254 bytes, then a two-byte character that the first room of 255 cannot hold whole: the
// table gives back 254 bytes, short of the room, though the text goes on.
const std::string kTextCutCharacter = std::string(254, 'f') + "\xc3\xa9" + std::string(44, 'g');
const BsStringResource kStrings[] = {
    {1, 254, kText254.c_str()}, {2, 255, kText255.c_str()},  {3, 256, kText256.c_str()},
    {4, 511, kText511.c_str()}, {5, 1000, kText1000.c_str()}, {6, 2, "Hi"},
    {7, 300, kTextCutCharacter.c_str()},
};
const BsResourceTable kTable = {BS_RESOURCE_TABLE_VERSION, 7, kStrings, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const BsResourceTable *BsModuleResources(void) { return &kTable; }

TEST(StringLoad, RoomGrowsWhileTheTextFillsIt) {
  struct Case {
    UINT id;
    const std::string *text;
    int room;  // the room of the last attempt: 255, then 511, 767, ...
  } cases[] = {{1, &kText254, 255}, {2, &kText255, 511}, {3, &kText256, 511},
               {4, &kText511, 767}, {5, &kText1000, 1023}, {7, &kTextCutCharacter, 511}};
  for (const Case &c : cases) {
    String s;
    EXPECT_TRUE(s.LoadString(nullptr, c.id)) << c.id;
    EXPECT_EQ(std::string(s.c_str()), *c.text) << c.id;
    EXPECT_EQ(s.GetAllocLength(), c.room) << c.id;
  }
}

TEST(StringLoad, MissingIdGivesFalseAndAnEmptyString) {
  String s("previous");
  EXPECT_FALSE(s.LoadString(nullptr, 999));
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_TRUE(s.LoadString(nullptr, 6));
  EXPECT_STREQ(s, "Hi");
}
