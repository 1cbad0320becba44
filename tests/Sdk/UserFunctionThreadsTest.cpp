// The process-wide list of user functions used from several threads at
// once: registration and lookup from eight threads, checked afterwards
// against what each thread registered.  Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Sdk/zorv.h"

namespace {

int32_t valueOne(void*, int32_t, int32_t*, int32_t*, double*, double* result) {
    *result = 1.0;
    return 0;
}

int32_t gradientNone(void*, int32_t, int32_t*, int32_t*, double*, double*) { return 0; }

constexpr int kThreads = 8;
constexpr int kPerThread = 300;

// What one thread registered: the id and the context of each function.
struct Registered {
    std::vector<int32_t> ids;
    std::vector<intptr_t> contexts;
    int lookupFailures = 0;
};

void registerMany(int thread, Registered& out) {
    for (int i = 0; i < kPerThread; ++i) {
        const std::string name = "t" + std::to_string(thread) + "_" + std::to_string(i);
        const intptr_t context = thread * 100000 + i;
        int32_t id = -1;
        // Every fourth one with a gradient (and so without context).
        const bool withGradient = i % 4 == 3;
        const int32_t code =
            withGradient ? zorv_custom_udf_with_grad(name.c_str(), valueOne, gradientNone, &id)
                         : zorv_custom_udf(name.c_str(), valueOne, reinterpret_cast<void*>(context), &id);
        if (code != 0) {
            ++out.lookupFailures;
            continue;
        }
        out.ids.push_back(id);
        out.contexts.push_back(withGradient ? 0 : context);
        // Look up what this thread registered so far while the others
        // append, and one id past the end (not yet or just registered).
        const int32_t probe = out.ids[static_cast<size_t>(i) / 2];
        const char* probeName = nullptr;
        if (zorv_get_udf(probe, &probeName, nullptr, nullptr) != 0 || probeName == nullptr ||
            probeName[0] != 't')
            ++out.lookupFailures;
        zorv_udf_grad_fn grad = nullptr;
        zorv_get_udf_grad(id + 1, &grad);
    }
}

TEST(UserFunctionRegistryThreads, EightThreadsRegisterAndLookUpAtOnce) {
    std::vector<Registered> results(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &results, &ready] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            registerMany(t, results[static_cast<size_t>(t)]);
        });
    for (std::thread& th : threads) th.join();

    std::vector<int32_t> all;
    for (int t = 0; t < kThreads; ++t) {
        const Registered& r = results[static_cast<size_t>(t)];
        EXPECT_EQ(r.lookupFailures, 0) << "thread " << t;
        ASSERT_EQ(r.ids.size(), static_cast<size_t>(kPerThread));
        // Each thread's ids increase: appends keep their order.
        EXPECT_TRUE(std::is_sorted(r.ids.begin(), r.ids.end()));
        for (int i = 0; i < kPerThread; ++i) {
            const int32_t id = r.ids[static_cast<size_t>(i)];
            const char* name = nullptr;
            zorv_udf_value_fn fn = nullptr;
            void* context = nullptr;
            ASSERT_EQ(zorv_get_udf(id, &name, &fn, &context), 0);
            EXPECT_EQ(std::string(name), "t" + std::to_string(t) + "_" + std::to_string(i));
            EXPECT_EQ(fn, &valueOne);
            EXPECT_EQ(reinterpret_cast<intptr_t>(context), r.contexts[static_cast<size_t>(i)]);
            zorv_udf_grad_fn grad = nullptr;
            ASSERT_EQ(zorv_get_udf_grad(id, &grad), 0);
            EXPECT_EQ(grad, i % 4 == 3 ? &gradientNone : nullptr);
            all.push_back(id);
        }
    }
    // Together the ids are one run of consecutive numbers: none given twice,
    // none skipped.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
    for (size_t k = 1; k < all.size(); ++k) EXPECT_EQ(all[k], all[k - 1] + 1);
    EXPECT_GE(all.front(), 10000);
    EXPECT_EQ(zorv_get_udf(all.back() + 1, nullptr, nullptr, nullptr), ZORV_UDF_NOT_FOUND);
}

}  // namespace
