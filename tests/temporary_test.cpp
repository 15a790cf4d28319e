// The hidden names a picture waits under, and the search for a free one.
#include "place/temporary.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"

namespace {

TEST(Temporary, NamesAreHiddenAndDiffer) {
    std::set<std::string> names;
    char name[kTemporaryNameSize];
    for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, ~std::uint64_t{0}}) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            temporary_name(seed, attempt, name);
            const std::string text = name;
            EXPECT_EQ(text.rfind(".vantrel-", 0), 0U) << text;
            EXPECT_EQ(text.size(), 21U) << text;
            EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 9),
                      std::string::npos)
                << text;
            names.insert(text);
        }
    }
    EXPECT_EQ(names.size(), 150U);
}

// A claim that finds the first `taken` names in use.
struct Busy {
    int taken;
    std::vector<std::string> tried;
    Claim operator()(const char *name) {
        tried.emplace_back(name);
        return static_cast<int>(tried.size()) <= taken ? Claim::kTaken : Claim::kMade;
    }
};

TEST(Temporary, TakenNamesAreSkipped) {
    char name[kTemporaryNameSize];
    Busy busy{3, {}};
    EXPECT_TRUE(claim_temporary_name(42, name, [&](const char *n) { return busy(n); }));
    ASSERT_EQ(busy.tried.size(), 4U);
    EXPECT_EQ(busy.tried.back(), name);
    EXPECT_EQ(std::set<std::string>(busy.tried.begin(), busy.tried.end()).size(), 4U);
}

// Planted names cannot keep a run from finding one within a few dozen tries,
// and a folder where every name is taken ends the search in bounded time,
// each name tried once.
TEST(Temporary, EveryNameTakenGivesUpAfterManyDistinctTries) {
    char name[kTemporaryNameSize];
    Busy many{63, {}};
    EXPECT_TRUE(claim_temporary_name(42, name, [&](const char *n) { return many(n); }));
    Busy all{1 << 30, {}};
    EXPECT_FALSE(claim_temporary_name(42, name, [&](const char *n) { return all(n); }));
    EXPECT_GE(all.tried.size(), 64U);
    EXPECT_LE(all.tried.size(), 1000U);
    EXPECT_EQ(std::set<std::string>(all.tried.begin(), all.tried.end()).size(), all.tried.size());
}

TEST(Temporary, OtherFailureEndsTheSearch) {
    char name[kTemporaryNameSize];
    int calls = 0;
    EXPECT_FALSE(claim_temporary_name(42, name, [&](const char *) {
        ++calls;
        return Claim::kFailed;
    }));
    EXPECT_EQ(calls, 1);
}

TEST(Temporary, RandomBitsDifferFromCallToCall) {
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 8; ++i) {
        seen.insert(os_random_bits());
    }
    EXPECT_EQ(seen.size(), 8U);
}

} // namespace
