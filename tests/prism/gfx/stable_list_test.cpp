// The append-only list the render worker indexes while the recorder
// appends: elements stay put, indexing never reads freed memory (run under
// ThreadSanitizer too), and every element is destroyed once.
#include "prism/gfx/stable_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using prism::gfx::StableList;

TEST(StableList, ElementsKeepTheirAddressesAcrossChunkBoundaries) {
    StableList<std::string> list;
    std::vector<const std::string*> where;
    // 64 + 128 + 256 + ...: several chunks, each boundary crossed.
    for (int i = 0; i < 5000; ++i) where.push_back(&list.emplace_back(std::to_string(i)));
    ASSERT_EQ(list.size(), 5000u);
    for (int i : {0, 63, 64, 191, 192, 447, 448, 4999}) {
        EXPECT_EQ(&list[size_t(i)], where[size_t(i)]) << i;
        EXPECT_EQ(list[size_t(i)], std::to_string(i));
    }
    int n = 0;
    for (const std::string& s : list) EXPECT_EQ(s, std::to_string(n++));
    EXPECT_EQ(n, 5000);
    EXPECT_EQ(list.back(), "4999");
    StableList<std::string> moved = std::move(list);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(&moved[4000], where[4000]);
}

TEST(StableList, EveryElementIsDestroyedOnceByClearAndByTheDestructor) {
    auto token = std::make_shared<int>(0);
    {
        StableList<std::shared_ptr<int>> list;
        for (int i = 0; i < 300; ++i) list.push_back(token);
        EXPECT_EQ(token.use_count(), 301);
        list.clear();
        EXPECT_EQ(token.use_count(), 1);
        EXPECT_TRUE(list.empty());
        for (int i = 0; i < 70; ++i) list.push_back(token);
        EXPECT_EQ(token.use_count(), 71);
    }
    EXPECT_EQ(token.use_count(), 1);
}

TEST(StableList, AReaderIndexesPublishedElementsWhileTheWriterAppends) {
    // As with ops: the writer appends, then publishes the index (here an
    // atomic, in the program the worker's queue); the reader reads it.
    StableList<std::vector<int>> list;
    std::atomic<size_t> published{0};
    constexpr size_t kCount = 20000;
    std::thread reader([&] {
        size_t seen = 0;
        while (seen < kCount) {
            const size_t n = published.load(std::memory_order_acquire);
            for (; seen < n; ++seen) {
                const std::vector<int>& v = list[seen];
                ASSERT_EQ(v.size(), 2u);
                ASSERT_EQ(v[0], int(seen));
                ASSERT_EQ(v[1], int(seen) * 3);
            }
            std::this_thread::yield();
        }
    });
    for (size_t i = 0; i < kCount; ++i) {
        list.emplace_back(std::vector<int>{int(i), int(i) * 3});
        published.store(i + 1, std::memory_order_release);
    }
    reader.join();
}
