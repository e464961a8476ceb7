#include "orvane/avatar/frame_assembler.h"
#include "orvane/avatar/stream_values.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::avatar {
namespace {

constexpr double kFramePeriod = 1.0 / 30.0;

MotionMessage message(MotionAddress address, std::size_t count, float mark = 0.0F) {
  MotionMessage m{address, std::vector<float>(count, mark)};
  return m;
}

// Feeds messages one after another, `step` seconds apart.
class Feed {
 public:
  explicit Feed(FrameAssembler& assembler) : assembler_(assembler) {}
  const MotionFrame* operator()(const MotionMessage& m, double step = 0.0001) {
    now += step;
    return assembler_.add(m, now);
  }
  double now = 0.0;

 private:
  FrameAssembler& assembler_;
};

// One playback frame in the order the player sends it; `hands` false for a frame whose hands
// are kept (no hand messages at all).
const MotionFrame* playback_frame(Feed& feed, float mark, bool face, bool hands) {
  const MotionFrame* completed = feed(message(MotionAddress::aux, 1, 0.75F), kFramePeriod);
  if (face) {
    EXPECT_FALSE(feed(message(MotionAddress::face, 1434, mark)));
    EXPECT_FALSE(feed(message(MotionAddress::blendshapes, 52, mark)));
  }
  EXPECT_FALSE(feed(message(MotionAddress::pose, 231, mark)));
  if (!hands) return completed;
  EXPECT_FALSE(feed(message(MotionAddress::left_hand, 126, mark)));
  return feed(message(MotionAddress::right_hand, 126, mark));
}

TEST(FrameAssembler, PlaybackFramesCompleteWithTheirOwnParts) {
  FrameAssembler assembler;
  Feed feed(assembler);

  const MotionFrame* first = playback_frame(feed, 1.0F, true, true);
  ASSERT_TRUE(first) << "the last hand message completes a playback frame";
  EXPECT_EQ(assembler.road(), MotionRoad::playback);
  EXPECT_TRUE(first->pose.present && first->pose.has_visibility);
  EXPECT_EQ(first->pose.world[0].x, 1.0F);
  EXPECT_TRUE(first->face.present && first->face.has_blendshapes);
  EXPECT_EQ(first->right_hand.world[20].z, 1.0F);
  EXPECT_DOUBLE_EQ(first->y_scale, 0.75);

  // No face message: this frame has no face, though the last one had.
  const MotionFrame* faceless = playback_frame(feed, 2.0F, false, true);
  ASSERT_TRUE(faceless);
  EXPECT_FALSE(faceless->face.present);
  EXPECT_FALSE(faceless->face.has_blendshapes);
  EXPECT_EQ(faceless->pose.world[0].x, 2.0F);

  // Hands kept for a second of frames: the last hands stay, and each frame completes at the
  // next frame's first message.
  EXPECT_FALSE(playback_frame(feed, 3.0F, true, false));
  for (int i = 0; i < 30; ++i) {
    const MotionFrame* kept = playback_frame(feed, 4.0F + i, true, false);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pose.world[0].x, 3.0F + i);
    EXPECT_TRUE(kept->left_hand.present && kept->right_hand.present);
    EXPECT_EQ(kept->right_hand.world[0].x, 2.0F);
  }
  // The last kept frame completes once its settle time has passed.
  EXPECT_FALSE(assembler.complete_due(feed.now));
  ASSERT_TRUE(assembler.due_seconds());
  const MotionFrame* last = assembler.complete_due(*assembler.due_seconds());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->pose.world[0].x, 33.0F);
  EXPECT_FALSE(assembler.due_seconds());
}

TEST(FrameAssembler, PlaybackFrameWithoutPoseIsStillAFrame) {
  FrameAssembler assembler;
  Feed feed(assembler);
  feed(message(MotionAddress::aux, 1, 0.5625F));
  feed(message(MotionAddress::pose, 0));
  feed(message(MotionAddress::left_hand, 0));
  const MotionFrame* frame = feed(message(MotionAddress::right_hand, 0));
  ASSERT_TRUE(frame);
  EXPECT_EQ(assembler.road(), MotionRoad::playback);
  EXPECT_FALSE(frame->pose.present || frame->left_hand.present || frame->right_hand.present);
}

// Playback frames are camera views; live frames are what the latest "/Orvane/Mirrored" said,
// mirrored when nothing was said (the window's default flip).
TEST(FrameAssembler, EachFrameKnowsWhichWayItsPictureFaced) {
  struct Case {
    const char* name;
    std::vector<float> mirrored;  // the "/Orvane/Mirrored" sent before the pose, if any
    std::size_t pose_values;
    PictureView expected;
  };
  const std::vector<Case> cases{
      {"live, flipped", {1.0F}, 198, PictureView::mirrored},
      {"live, not flipped", {0.0F}, 198, PictureView::camera},
      {"live, unsaid", {}, 198, PictureView::mirrored},
      {"playback", {}, 231, PictureView::camera},
      {"playback after a live flip", {1.0F}, 231, PictureView::camera},
  };
  for (const Case& c : cases) {
    FrameAssembler assembler;
    Feed feed(assembler);
    if (!c.mirrored.empty()) feed(MotionMessage{MotionAddress::mirrored, c.mirrored});
    feed(message(MotionAddress::pose, c.pose_values));
    const MotionFrame* frame = feed(message(MotionAddress::right_hand, 0));
    ASSERT_TRUE(frame) << c.name;
    EXPECT_EQ(frame->view, c.expected) << c.name;
  }
}

TEST(FrameAssembler, LiveFramesTakeTheLatestPartsUntilTheyGoStale) {
  const AssemblyOptions options{.settle_ms = 10.0, .stale_after_ms = 500.0};
  FrameAssembler assembler(options);
  Feed feed(assembler);
  // The face thread, then the hand thread, then the pose thread.
  feed(message(MotionAddress::aux, 1, 0.5625F));
  feed(message(MotionAddress::face, 1434, 5.0F));
  feed(message(MotionAddress::blendshapes, 52, 5.0F));
  feed(message(MotionAddress::left_hand, 126, 6.0F));
  feed(message(MotionAddress::right_hand, 0));
  EXPECT_FALSE(feed(message(MotionAddress::pose, 198, 7.0F)));
  EXPECT_EQ(assembler.road(), MotionRoad::live);
  const MotionFrame* frame = assembler.complete_due(feed.now + 0.010);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->pose.present);
  EXPECT_FALSE(frame->pose.has_visibility);
  EXPECT_TRUE(frame->face.present && frame->face.has_blendshapes);
  EXPECT_TRUE(frame->left_hand.present);
  EXPECT_FALSE(frame->right_hand.present);

  // Poses keep coming; the face and hands stop. Within the stale time they stay...
  EXPECT_FALSE(feed(message(MotionAddress::pose, 198), 0.4));
  frame = feed(message(MotionAddress::pose, 198), 0.2);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->face.present && frame->left_hand.present);
  // ... after it they count as absent.
  frame = assembler.complete_due(feed.now + 1.0);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->face.present || frame->face.has_blendshapes || frame->left_hand.present);
  EXPECT_GT(frame->time_seconds, 0.5);
}

TEST(FrameAssembler, LiveFaceThatFollowsItsAuxJoinsTheWaitingFrame) {
  FrameAssembler assembler;
  Feed feed(assembler);
  // The pose thread's message slips in between the face thread's two.
  feed(message(MotionAddress::aux, 1, 0.5625F));
  feed(message(MotionAddress::pose, 198));
  feed(message(MotionAddress::face, 1434, 3.0F));
  const MotionFrame* frame = assembler.complete_due(feed.now + 1.0);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->face.present);
  EXPECT_EQ(frame->face.points[0].x, 3.0F);
}

TEST(FrameAssembler, RefusedValuesLeaveTheWaitingFrameAlone) {
  FrameAssembler assembler;
  Feed feed(assembler);
  feed(message(MotionAddress::pose, 198, 1.0F));
  EXPECT_THROW(feed(message(MotionAddress::pose, 100)), StreamValueError);
  EXPECT_THROW(feed(message(MotionAddress::right_hand, 125)), StreamValueError);
  const MotionFrame* frame = assembler.complete_due(feed.now + 1.0);
  ASSERT_TRUE(frame) << "the frame still waits";
  EXPECT_EQ(frame->pose.world[0].x, 1.0F);
}

}  // namespace
}  // namespace orvane::avatar
