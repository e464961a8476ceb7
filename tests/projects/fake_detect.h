#pragma once

#include "orvane/projects/chunks.h"

namespace orvane::projects::test {

// Stands in for offline detection until the landmarkers exist: decodes the video from its
// beginning with the same frame reader as the real detection, and for each frame of the chunk
// returns a record that is a fixed function of the frame number and its decoded pixels
// (pose_full[0] is the frame number) and writes a 640 x 360 JPEG picture. Environment variables
// make chosen chunks misbehave:
//   ORVANE_TEST_FAIL_AT=<start frame>   that chunk throws
//   ORVANE_TEST_DIE_AT=<start frame>    that chunk's process kills itself after three frames
//   ORVANE_TEST_SHORT_AT=<start frame>  that chunk returns only its first frame
//   ORVANE_TEST_HANG_AT=<start frame>   that chunk waits a minute after its first frame
//   ORVANE_TEST_SLOW_MS=<ms>            chunk 0 sleeps that long after each frame
FrameRecords fake_detect(const ChunkJob& job, const ProgressCallback& progress,
                         VideoFrameCount* stream);

}  // namespace orvane::projects::test
