// Replays the corpus of malformed model files: each one gives the code its
// name starts with, and leaves the model empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"

namespace {

// Reads the malformed files of a data directory one by one into new models, taking the expected
// code from the first two characters of the file name. A failed read must leave no expressions,
// shapes, constraints or objective behind.
std::vector<std::string> corpusFiles(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 3 && n[2] == '-' && n.find('.') != std::string::npos && n.substr(n.size() - 3) != ".py")
                names.push_back(n);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting keeps failure output the same between runs.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ModelIOCorpus, EveryMalformedFileGivesItsCode) {
    const std::string dir = std::string(ZORV_TEST_DATA_DIR) + "/modelio";
    std::vector<std::string> names = corpusFiles(dir);
    // A directory that cannot be opened yields an empty list, and the loop would then pass without
    // testing anything.
    ASSERT_GE(names.size(), 50u);
    for (const std::string& name : names) {
        // A name starting with "05-" gives 5, one starting with "32-" gives 32.
        int32_t expected = std::atoi(name.substr(0, 2).c_str());
        ApiModel* model = nullptr;
        ASSERT_EQ(zorv_create(&model, nullptr, nullptr, nullptr), 0);
        std::string path = dir + "/" + name;
        EXPECT_EQ(zorv_model_read(model, path.c_str()), expected) << name;
        EXPECT_EQ(model->store->rowCount(TABLE_EXPR), 0) << name;
        EXPECT_EQ(model->store->rowCount(TABLE_SHAPE), 0) << name;
        EXPECT_TRUE(model->constraints.empty()) << name;
        EXPECT_EQ(model->objective, -1) << name;
        zorv_destroy(model);
    }
}
