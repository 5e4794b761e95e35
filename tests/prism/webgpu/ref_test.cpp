// The owning handle over a counting fake: every path that takes, copies,
// moves or overwrites a reference leaves the count balanced, and the adds
// come before the releases that could end the object.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "prism/webgpu/ref.h"

struct FakeImpl {
    int refs = 1;  // the creator's
};
using Fake = FakeImpl*;

namespace {
std::vector<std::string> g_events;
}  // namespace

template <>
struct prism::webgpu::RefTraits<Fake> {
    static void add_ref(Fake h) {
        ++h->refs;
        g_events.push_back("add");
    }
    static void release(Fake h) {
        // A release of an object already at zero is the fault this catches.
        EXPECT_GT(h->refs, 0);
        --h->refs;
        g_events.push_back("release");
    }
};

namespace {

using prism::webgpu::Ref;

class RefTest : public ::testing::Test {
protected:
    void SetUp() override { g_events.clear(); }
    FakeImpl a, b;
};

static_assert(std::is_convertible_v<Ref<Fake>&, Fake>, "a named owner lends its handle");
static_assert(std::is_convertible_v<const Ref<Fake>&, Fake>);
static_assert(!std::is_convertible_v<Ref<Fake>&&, Fake>, "a temporary owner does not");
static_assert(!std::is_convertible_v<Fake, Ref<Fake>>, "taking a handle says whether it adopts or shares");

TEST_F(RefTest, AdoptTakesTheCallersReferenceAndShareAddsOne) {
    {
        Ref<Fake> adopted = prism::webgpu::adopt(&a);
        EXPECT_EQ(a.refs, 1);
        Ref<Fake> shared = prism::webgpu::share(&b);
        EXPECT_EQ(b.refs, 2);
        EXPECT_EQ(adopted.get(), &a);
        Fake lent = shared;
        EXPECT_EQ(lent, &b);
    }
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 1);
}

TEST_F(RefTest, CopiesMovesAndOverwritesStayBalanced) {
    {
        Ref<Fake> first = prism::webgpu::adopt(&a);
        Ref<Fake> copy = first;
        EXPECT_EQ(a.refs, 2);
        Ref<Fake> moved = std::move(copy);
        EXPECT_EQ(a.refs, 2);
        EXPECT_EQ(copy.get(), nullptr);
        Ref<Fake> other = prism::webgpu::adopt(&b);
        other = first;  // b's only reference goes
        EXPECT_EQ(b.refs, 0);
        EXPECT_EQ(a.refs, 3);
        other = std::move(moved);
        EXPECT_EQ(a.refs, 2);
        other = nullptr;
        EXPECT_EQ(a.refs, 1);
    }
    EXPECT_EQ(a.refs, 0);
}

TEST_F(RefTest, AnOwnerAssignedItsOwnObjectKeepsItAlive) {
    Ref<Fake> r = prism::webgpu::adopt(&a);
    Ref<Fake> same = r;
    g_events.clear();
    r = same;  // two owners of one object: the add comes first
    EXPECT_EQ(g_events, (std::vector<std::string>{"add", "release"}));
    auto& alias = r;
    r = alias;  // self-assignment touches nothing
    r = std::move(alias);
    EXPECT_EQ(g_events.size(), 2u);
    EXPECT_EQ(a.refs, 2);
}

TEST_F(RefTest, ResetAndNullTouchNothingTwice) {
    Ref<Fake> r = prism::webgpu::adopt(&a);
    r.reset();
    r.reset();
    EXPECT_EQ(a.refs, 0);
    Ref<Fake> empty = prism::webgpu::share(static_cast<Fake>(nullptr));
    Ref<Fake> copy = empty;
    EXPECT_FALSE(copy);
    EXPECT_EQ(g_events, (std::vector<std::string>{"release"}));
}

TEST_F(RefTest, ASharedPointerOwnsThroughTheRef) {
    std::shared_ptr<FakeImpl> p = prism::webgpu::to_shared(prism::webgpu::adopt(&a));
    EXPECT_EQ(p.get(), &a);
    std::shared_ptr<FakeImpl> q = p;
    EXPECT_EQ(a.refs, 1) << "shared_ptr copies share the one reference";
    p.reset();
    EXPECT_EQ(a.refs, 1);
    q.reset();
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(prism::webgpu::to_shared(Ref<Fake>{}), nullptr);
}

}  // namespace
