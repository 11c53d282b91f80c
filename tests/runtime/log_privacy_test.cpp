#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "runtime/log.h"
#include "runtime/log_privacy.h"

namespace {
class TLevel {
 public:
  explicit TLevel(uint8_t level) : FSaved(LogLevel.exchange(level)) {}
  ~TLevel() { LogLevel = FSaved; }

 private:
  uint8_t FSaved;
};

// What a shape may never hold: the texts and amounts of these samples.
constexpr const char* kSecrets[] = {"办公用品", "739123", "7,391.23", "qh2024pw", "张三", "A1B2C3"};

void ExpectNothingOf(const std::string& text, const std::string& shape) {
  for (const char* secret : kSecrets)
    if (text.find(secret) != std::string::npos) EXPECT_EQ(shape.find(secret), std::string::npos) << shape;
}
}  // namespace

TEST(LogShape, TellsLengthAndFieldNamesButNoValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "<len=0>"},
      {"办公用品", "<len=4>"},
      {"7,391.23", "<len=8>"},
      {R"({"jh":"办公用品","jj":739123,"fenlu":[{"m":"张三"}]})", "<len=46 keys=jh,jj,fenlu>"},
      {R"([{"jh":"办公用品"},{"jj":739123}])", "<len=29 items=2>"},
      {"I12|E34|T办公用品|jh:办公用品|jj:739123", "<len=31 id=12 fields=I,E,T,jh,jj>"},
      {"T办公用品|I|hu:1", "<len=12 fields=T,I,hu>"},
      // Keys that are themselves texts of the book are left out.
      {R"({"办公用品":1,"a b":2,"ok":3})", "<len=25 keys=ok>"},
      // Not JSON after all: read as a plain text.
      {"{办公用品", "<len=5>"},
  };
  for (const auto& [text, shape] : cases) {
    EXPECT_EQ(LogShape(text), shape) << text;
    ExpectNothingOf(text, LogShape(text));
  }
}

TEST(LogShape, ListsAtMostFortyNames) {
  std::string row;
  for (int i = 0; i < 50; ++i) row += "k" + std::to_string(i) + ":v|";
  const std::string shape = LogShape(row);
  EXPECT_NE(shape.find(",k39,…>"), std::string::npos) << shape;
  EXPECT_EQ(shape.find("k40"), std::string::npos) << shape;
}

// The everyday level gets shapes; the level the user switches on gets the texts, passwords
// hidden at both.
TEST(LogData, FollowsTheLevel) {
  const std::string draft = R"({"jh":"办公用品","jj":739123})";
  {
    TLevel level(2);
    EXPECT_FALSE(LogKeepsBookData());
    EXPECT_EQ(LogData(draft), "<len=25 keys=jh,jj>");
    EXPECT_EQ(LogData(draft, 5), "<len=25 keys=jh,jj>");  // the shape of the whole text
    EXPECT_EQ(LogAmount(739123), "<amount>");
    EXPECT_EQ(LogAmount(-5), "<-amount>");
    EXPECT_EQ(LogAmount(0), "0");
  }
  {
    TLevel level(kLogDiagnosticLevel);
    EXPECT_TRUE(LogKeepsBookData());
    EXPECT_EQ(LogData(draft), draft);
    EXPECT_EQ(LogData(draft, 9), R"({"jh":"办公)");
    EXPECT_EQ(LogAmount(739123), "739123");
    EXPECT_EQ(LogData("a=1&password=qh2024pw&b=2"), "a=1&password=***&b=2");
  }
}

TEST(HideSecretParams, HidesEveryFormAPasswordTravelsIn) {
  const std::pair<std::string, std::string> cases[] = {
      {"shop_id=1&account=demo2&password=qh2024pw", "shop_id=1&account=demo2&password=***"},
      {"password=qh2024pw&x=1", "password=***&x=1"},
      {"&account=a&password=qh2024pw&oldPassword=old1", "&account=a&password=***&oldPassword=***"},
      {"&n=xiaoli&p=qh2024pw&sn=7", "&n=xiaoli&p=***&sn=7"},
      // The call text: the query inside the JSON string.
      {R"({"f":"user\\userlogin","d":"a=1&password=qh2024pw","user_id":0})",
       R"({"f":"user\\userlogin","d":"a=1&password=***","user_id":0})"},
      // A login reply: its digest.
      {R"({"id":2,"account":"demo2","password":"A1B2C3","flag":1})",
       R"({"id":2,"account":"demo2","password":"***","flag":1})"},
      {R"({"data":"{\"password\":\"A1B2C3\",\"id\":2}"})", R"({"data":"{\"password\":\"***\",\"id\":2}"})"},
      {R"({"password" : null})", R"({"password" : ***})"},
      // A cached user row.
      {"I2|Tdemo2|E0|A1|password:A1B2C3", "I2|Tdemo2|E0|A1|password:***"},
      // Names that only look alike stay.
      {"&pp=1&passwords=2&ap=3", "&pp=1&passwords=2&ap=3"},
      {R"({"p":"page 2","passwordHint":"x"})", R"({"p":"page 2","passwordHint":"x"})"},
      {"nothing here", "nothing here"},
  };
  for (const auto& [text, hidden] : cases) EXPECT_EQ(HideSecretParams(text), hidden) << text;
}
