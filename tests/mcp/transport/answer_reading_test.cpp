#include "mcp/transport/answer_reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mcp {
namespace {

// The ids as text, for a failure that shows them.
std::vector<std::string> descriptions(const std::vector<ID>& ids) {
    std::vector<std::string> texts;
    for (const auto& id : ids) texts.push_back(id.description());
    return texts;
}

// A transport strikes the calls a message answers from those it awaits, and fails the rest when
// the connection is lost: a message it takes for an answer that is none leaves a call waiting
// for good, and a server's request is never an answer, whether or not it can be read.
TEST(AnswerReading, TellsTheCallsAMessageAnswersAndNoOthers) {
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    const struct {
        std::string name, text;
        std::vector<ID> want;
    } kCases[] = {
        {"an answer", R"({"jsonrpc":"2.0","id":7,"result":{}})", {ID(7)}},
        {"an error answer", R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"m"}})", {ID("a")}},
        {"a batch of answers",
         R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"error":{"code":1,"message":"m"}}])",
         {ID(1), ID(2)}},
        {"an answer of no shape", R"({"jsonrpc":"2.0","id":4})", {ID(4)}},
        {"an answer too deep to read", R"({"jsonrpc":"2.0","id":5,"result":)" + deep + "}", {ID(5)}},
        {"a request of the server's", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", {}},
        {"a request of the server's that can't be read", R"({"jsonrpc":"2.0","id":7,"method":5})", {}},
        {"a request of the server's too deep to read", R"({"jsonrpc":"2.0","id":7,"method":"x","params":)" + deep + "}",
         {}},
        {"a notification", R"({"jsonrpc":"2.0","method":"notifications/progress"})", {}},
        {"no JSON", "not json", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(descriptions(AnswerReading::read(c.text).answeredIDs()), descriptions(c.want));
    }
}

}  // namespace
}  // namespace mcp
