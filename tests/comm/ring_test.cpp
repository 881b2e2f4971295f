// The byte rings against a plain queue: every operation, at every head
// offset and fill of rings of several sizes, must leave the same bytes in
// the same order and return the same counts. The receive ring is read in
// pieces across its end, the transmit ring written across it, so the wrap is
// where a fault would hide.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/comm/port.h"

namespace {

// The ring's bytes, oldest first, read by index rather than through the
// code under test.
std::deque<uint8_t> contents(const Ring& r) {
    std::deque<uint8_t> out;
    for (uint32_t i = 0; i < r.count; ++i) out.push_back(r.buf[(r.head + i) % r.size]);
    return out;
}

// A ring of `size` whose oldest byte sits at `head`, holding `fill` bytes
// 1, 2, 3, ...; the model holds the same.
struct Case {
    Ring r;
    std::deque<uint8_t> model;
    Case(uint32_t size, uint32_t head, uint32_t fill) {
        EXPECT_TRUE(ring_alloc(r, size));
        for (uint32_t i = 0; i < head; ++i) ring_put(r, 0xEE);
        uint8_t b;
        for (uint32_t i = 0; i < head; ++i) ring_take(r, &b);
        for (uint32_t i = 0; i < fill; ++i) {
            ring_put(r, static_cast<uint8_t>(i + 1));
            model.push_back(static_cast<uint8_t>(i + 1));
        }
        EXPECT_EQ(r.head, head % size);
        EXPECT_EQ(contents(r), model);
    }
    ~Case() { ring_free(r); }
    Case(const Case&) = delete;
    Case& operator=(const Case&) = delete;
};

// Rings of the smallest size the kit takes, odd and even sizes, and one of
// the default transmit ring's order of size.
constexpr uint32_t kSizes[] = {2, 3, 5, 8, 64};

template <typename Op>
void each_state(Op op) {
    for (uint32_t size : kSizes)
        for (uint32_t head = 0; head < size; ++head)
            for (uint32_t fill = 0; fill <= size; ++fill) {
                SCOPED_TRACE(testing::Message()
                             << "size " << size << " head " << head << " fill " << fill);
                Case c(size, head, fill);
                op(c, size);
            }
}

// One byte more than asked, so that even an empty source is a real address
// (memcpy takes no null pointer, whatever the length).
std::vector<uint8_t> pattern(uint32_t n) {
    std::vector<uint8_t> v(n + 1);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(0x80 + i);
    return v;
}

TEST(Ring, PutAndUnputAtEveryOffset) {
    each_state([](Case& c, uint32_t size) {
        bool full = c.model.size() == size;
        EXPECT_EQ(ring_put(c.r, 0xA5), !full);
        if (!full) c.model.push_back(0xA5);
        EXPECT_EQ(contents(c.r), c.model);
        full = c.model.size() == size;
        EXPECT_EQ(ring_unput(c.r, 0x5A), !full);
        if (!full) c.model.push_front(0x5A);
        EXPECT_EQ(contents(c.r), c.model);
        EXPECT_LT(c.r.head, size);
    });
}

TEST(Ring, WriteOfEveryLengthAtEveryOffset) {
    each_state([](Case& c, uint32_t size) {
        for (uint32_t n = 0; n <= size + 1; ++n) {
            Case d(size, c.r.head, static_cast<uint32_t>(c.model.size()));
            std::vector<uint8_t> src = pattern(n);
            uint32_t room = size - static_cast<uint32_t>(d.model.size());
            uint32_t want = n < room ? n : room;
            EXPECT_EQ(ring_write(d.r, src.data(), n), want) << "n " << n;
            for (uint32_t i = 0; i < want; ++i) d.model.push_back(src[i]);
            EXPECT_EQ(contents(d.r), d.model) << "n " << n;
            EXPECT_EQ(ring_room(d.r), size - d.model.size());
        }
    });
}

TEST(Ring, TakeReadSpanAndDropAtEveryOffset) {
    each_state([](Case& c, uint32_t size) {
        uint32_t to_end = size - c.r.head;
        uint32_t fill = static_cast<uint32_t>(c.model.size());
        EXPECT_EQ(ring_span(c.r), fill < to_end ? fill : to_end);
        uint8_t b = 0;
        EXPECT_EQ(ring_take(c.r, &b), fill > 0);
        if (fill > 0) {
            EXPECT_EQ(b, c.model.front());
            c.model.pop_front();
        }
        EXPECT_EQ(contents(c.r), c.model);
        EXPECT_LT(c.r.head, size);
        for (uint32_t n = 0; n <= size + 1; ++n) {
            Case d(size, c.r.head, 0);
            for (uint8_t v : c.model) ring_put(d.r, v);
            d.model = c.model;
            std::vector<uint8_t> dst(n + 1, 0);
            uint32_t want = n < d.model.size() ? n : static_cast<uint32_t>(d.model.size());
            EXPECT_EQ(ring_read(d.r, dst.data(), n), want) << "n " << n;
            for (uint32_t i = 0; i < want; ++i) {
                EXPECT_EQ(dst[i], d.model.front()) << "n " << n << " byte " << i;
                d.model.pop_front();
            }
            EXPECT_EQ(dst[want], 0) << "read past its count, n " << n;
            EXPECT_EQ(contents(d.r), d.model) << "n " << n;
            EXPECT_LT(d.r.head, size);
        }
        for (uint32_t n = 0; n <= size + 1; ++n) {
            Case d(size, c.r.head, 0);
            for (uint8_t v : c.model) ring_put(d.r, v);
            d.model = c.model;
            uint32_t want = n < d.model.size() ? n : static_cast<uint32_t>(d.model.size());
            ring_drop(d.r, n);
            for (uint32_t i = 0; i < want; ++i) d.model.pop_front();
            EXPECT_EQ(contents(d.r), d.model) << "n " << n;
            if (d.model.empty()) {
                EXPECT_EQ(d.r.head, 0u) << "an emptied ring starts again at 0";
            }
            EXPECT_LT(d.r.head, size);
        }
    });
}

// What the I/O thread does with a transmit ring: write a span, drop what
// the device took, many times round, against the model.
TEST(Ring, SpansAndDropsGoRoundTheRing) {
    for (uint32_t size : kSizes) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        Case c(size, 0, 0);
        std::deque<uint8_t> sent;
        uint8_t next = 0;
        for (int round = 0; round < 200; ++round) {
            uint32_t n = (round * 7u + 3u) % (size + 1);
            std::vector<uint8_t> src(n + 1);
            for (uint32_t i = 0; i < n; ++i) src[i] = next++;
            uint32_t put = ring_write(c.r, src.data(), n);
            for (uint32_t i = 0; i < put; ++i) c.model.push_back(src[i]);
            uint32_t span = ring_span(c.r);
            uint32_t took = span > 1 ? span - round % 2 : span;
            for (uint32_t i = 0; i < took; ++i) sent.push_back(c.r.buf[c.r.head + i]);
            ring_drop(c.r, took);
            for (uint32_t i = 0; i < took; ++i) {
                ASSERT_EQ(sent[sent.size() - took + i], c.model.front()) << "round " << round;
                c.model.pop_front();
            }
            ASSERT_EQ(contents(c.r), c.model) << "round " << round;
        }
    }
}

TEST(Ring, FreeLeavesAnEmptyRing) {
    Ring r;
    ASSERT_TRUE(ring_alloc(r, 4));
    EXPECT_EQ(r.size, 4u);
    EXPECT_EQ(ring_room(r), 4u);
    ring_free(r);
    EXPECT_EQ(r.buf, nullptr);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.count, 0u);
}

}  // namespace
