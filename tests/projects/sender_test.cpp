#include "orvane/projects/sender.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "osc_message.h"
#include "recording_diagnostics.h"
#include "synthetic_records.h"
#include "temp_folder.h"
#include "unusual_files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orvane::projects {
namespace {

using test::file_text;
using test::OscMessage;
using test::TempFolder;
using test::UdpReceiver;

std::vector<double> ramp(std::size_t size, double start) {
  std::vector<double> values(size);
  for (std::size_t i = 0; i < size; ++i) values[i] = start + 0.001 * double(i);
  return values;
}

FrameRecord full_record(double mark) {
  FrameRecord record;
  record.y_scale = 0.5625;
  record.face_lm = ramp(kFaceValues, mark);
  record.blendshapes = ramp(52, mark + 0.1);
  record.pose_full = ramp(kPoseValues, mark + 0.2);
  record.lh = ramp(kHandValues, mark + 0.3);
  record.rh = ramp(kHandValues, mark + 0.4);
  return record;
}

struct Shown {
  int width;
  int height;
  QRgb corner;
};

class RecordingCanvas : public Canvas {
 public:
  void show_picture(const QImage& picture) override {
    shown.push_back({picture.width(), picture.height(), picture.pixel(0, 0)});
  }
  std::vector<Shown> shown;
};

struct ErrorBox {
  std::string title;
  std::string text;
};

// A project folder, a receiver and a Sender pointed at both.
class SenderTest : public testing::Test {
 protected:
  void make_project(const FrameRecords& records) {
    create_dir_if_not_exist(picture_folder_path(folder.path()));
    write_project_data_file(data_file_path(folder.path()), records);
    sender.setup_client("127.0.0.1", receiver.port());
    sender.set_project_dir(folder.path());
  }

  OscMessage next_message() {
    auto datagram = receiver.receive();
    if (!datagram) throw std::runtime_error("no datagram arrived");
    return test::decode_osc(*datagram);
  }

  void expect_nothing_more() { EXPECT_FALSE(receiver.receive(30)) << "unexpected datagram"; }

  TempFolder folder;
  UdpReceiver receiver;
  std::vector<ErrorBox> error_boxes;
  orvane::test::RecordingDiagnostics diagnostics;
  Sender sender{LabelTable{},
                [this](const std::string& title, const std::string& text) {
                  error_boxes.push_back({title, text});
                },
                diagnostics};
};

// How one message of a frame must look on the wire.
struct Expected {
  std::string address;
  enum Form { floats, blob, no_arguments } form;
  const std::vector<double>* values;  // what the floats or the blob hold
  std::size_t size;                   // datagram bytes
};

void expect_message(const OscMessage& got, const Expected& want) {
  EXPECT_EQ(got.address, want.address);
  EXPECT_EQ(got.size, want.size) << want.address;
  std::vector<float> values;
  switch (want.form) {
    case Expected::no_arguments:
      EXPECT_EQ(got.type_tags, ",");
      return;
    case Expected::blob:
      ASSERT_EQ(got.type_tags, ",b") << want.address;
      values = std::get<std::vector<float>>(got.arguments[0]);
      break;
    case Expected::floats:
      ASSERT_EQ(got.type_tags, "," + std::string(want.values->size(), 'f')) << want.address;
      for (const auto& argument : got.arguments) values.push_back(std::get<float>(argument));
      break;
  }
  ASSERT_EQ(values.size(), want.values->size()) << want.address;
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(values[i], static_cast<float>((*want.values)[i])) << want.address << " " << i;
}

TEST_F(SenderTest, EachFrameSendsItsMessagesInOrderWithTheCorrections) {
  FrameRecords records(6, full_record(0.0));
  for (std::size_t i = 0; i < records.size(); ++i) records[i] = full_record(double(i));
  records[1].face_lm.clear();
  records[1].blendshapes.clear();
  records[2].pose_full.clear();
  records[5].lh.clear();
  make_project(records);
  // Frame 3: left kept, right discarded. Frame 4: left discarded and kept.
  ASSERT_TRUE(sender.read_data({"4", "3", "3, 4", ""}));

  const std::vector<double> scale{0.5625};
  auto aux = Expected{"/MP/AUX", Expected::floats, &scale, 16};
  auto face = [&](int f) {
    return Expected{"/MP/FACELM", Expected::floats, &records[f].face_lm, 7184};
  };
  auto bs = [&](int f) { return Expected{"/MP/BS", Expected::blob, &records[f].blendshapes, 224}; };
  auto pose = [&](int f) {
    return Expected{"/MP/POSEFULL", Expected::blob, &records[f].pose_full, 948};
  };
  auto lh = [&](int f) { return Expected{"/MP/LH", Expected::blob, &records[f].lh, 520}; };
  auto rh = [&](int f) { return Expected{"/MP/RH", Expected::blob, &records[f].rh, 520}; };
  const Expected no_pose{"/MP/POSEFULL", Expected::no_arguments, nullptr, 20};
  const Expected no_lh{"/MP/LH", Expected::no_arguments, nullptr, 12};
  const Expected no_rh{"/MP/RH", Expected::no_arguments, nullptr, 12};

  const std::vector<std::vector<Expected>> table = {
      /* 0 all found      */ {aux, face(0), bs(0), pose(0), lh(0), rh(0)},
      /* 1 empty face     */ {aux, pose(1), lh(1), rh(1)},
      /* 2 no pose        */ {aux, face(2), bs(2), no_pose, lh(2), rh(2)},
      /* 3 keep L, disc R */ {aux, face(3), bs(3), pose(3), no_rh},
      /* 4 disc+keep L    */ {aux, face(4), bs(4), pose(4), rh(4)},
      /* 5 no left hand   */ {aux, face(5), bs(5), pose(5), no_lh, rh(5)},
  };
  for (std::size_t frame = 0; frame < table.size(); ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    sender.send_data(frame);
    for (const Expected& want : table[frame]) expect_message(next_message(), want);
    expect_nothing_more();
  }
}

TEST_F(SenderTest, AuxAndEmptyHandAreTheExactBytes) {
  FrameRecord record;
  record.y_scale = 0.5625;
  make_project({record});
  ASSERT_TRUE(sender.read_data({}));
  sender.send_data(0);
  auto bytes = [](std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(std::byte(v));
    return out;
  };
  EXPECT_EQ(*receiver.receive(),
            bytes({'/', 'M', 'P', '/', 'A', 'U', 'X', 0, ',', 'f', 0, 0, 0x3F, 0x10, 0, 0}));
  EXPECT_EQ(*receiver.receive(), bytes({'/', 'M', 'P', '/', 'P', 'O', 'S', 'E', 'F', 'U',
                                        'L', 'L', 0,   0,   0,   0,   ',', 0,   0,   0}));
  EXPECT_EQ(*receiver.receive(), bytes({'/', 'M', 'P', '/', 'L', 'H', 0, 0, ',', 0, 0, 0}));
  EXPECT_EQ(*receiver.receive(), bytes({'/', 'M', 'P', '/', 'R', 'H', 0, 0, ',', 0, 0, 0}));
}

TEST_F(SenderTest, FrameBeyondTheProjectIsRefused) {
  make_project({full_record(0)});
  ASSERT_TRUE(sender.read_data({}));
  EXPECT_THROW(sender.send_data(1), PlaybackError);
  expect_nothing_more();
}

struct RefusedCorrection {
  const char* name;
  FixStringEntries entries;
  std::string message;
  friend void PrintTo(const RefusedCorrection& c, std::ostream* os) { *os << c.name; }
};

class RefusedCorrections : public SenderTest,
                           public testing::WithParamInterface<RefusedCorrection> {};

TEST_P(RefusedCorrections, ShowTheMessageAndChangeNothing) {
  make_project(FrameRecords(10, full_record(0)));
  ASSERT_TRUE(sender.read_data({"1", "", "2-3", ""}));
  const std::string stored = file_text(folder.path() / kFixStringEntriesFileName);

  EXPECT_FALSE(sender.read_data(GetParam().entries));

  ASSERT_EQ(error_boxes.size(), 1u);
  EXPECT_EQ(error_boxes[0].title, "Invalid value");
  EXPECT_EQ(error_boxes[0].text, GetParam().message);
  EXPECT_EQ(file_text(folder.path() / kFixStringEntriesFileName), stored);
  EXPECT_TRUE(sender.frame_to_detected_points()[1].lh.empty());
  EXPECT_FALSE(sender.lh_is_send_data()[2]);
  EXPECT_TRUE(sender.lh_is_send_data()[5]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCorrections,
    testing::Values(RefusedCorrection{"InvalidRange",
                                      {"", "6-3", "5", ""},
                                      "Discard right: \"6-3\"\nThe start and end frame are not set "
                                      "correctly."},
                    RefusedCorrection{"NoStart",
                                      {"", "", "", "-3"},
                                      "Keep right: \"-3\"\nThe start and end frame are not set "
                                      "correctly."},
                    RefusedCorrection{"NotANumber",
                                      {"5", "", "", "1, two"},
                                      "Keep right: \"two\"\nThis is neither a frame number nor a "
                                      "range of frame numbers."},
                    RefusedCorrection{"BeyondLastFrame",
                                      {"5", "8-10", "", ""},
                                      "Discard right: \"8-10\"\nThis lies beyond the last frame of "
                                      "the project."},
                    RefusedCorrection{"HugeRange",
                                      {"0-999999999999", "", "", ""},
                                      "Discard left: \"0-999999999999\"\nThis lies beyond the last "
                                      "frame of the project."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SenderTest, ApplyingAgainReplacesTheEarlierCorrections) {
  make_project(FrameRecords(10, full_record(0)));
  ASSERT_TRUE(sender.read_data({"1", "2", "3", "4"}));
  ASSERT_TRUE(sender.read_data({"5", "", "", "6-7"}));

  const auto& frames = sender.frame_to_detected_points();
  for (std::size_t f = 0; f < 10; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(frames[f].lh.empty(), f == 5);
    EXPECT_TRUE(!frames[f].rh.empty());
    EXPECT_TRUE(sender.lh_is_send_data()[f]);
    EXPECT_EQ(sender.rh_is_send_data()[f], f != 6 && f != 7);
  }
  EXPECT_EQ(file_text(folder.path() / kFixStringEntriesFileName), "5\n\n\n6-7\n");
  // The file on disk keeps the hands that are discarded only in memory.
  EXPECT_EQ(read_project_data_file(data_file_path(folder.path()))[5].lh.size(), kHandValues);
}

TEST_F(SenderTest, InvalidProjectDataIsRefusedAndChangesNothing) {
  make_project(FrameRecords(4, full_record(0)));
  ASSERT_TRUE(sender.read_data({"1", "", "", ""}));
  const std::string stored = file_text(folder.path() / kFixStringEntriesFileName);
  std::ofstream(data_file_path(folder.path()), std::ios::binary)
      << R"([{"y_scale":1,"face_lm":[],"blendshapes":[],"pose_full":[],"lh":[1,2],"rh":[]}])";

  try {
    sender.read_data({"", "", "", ""});
    FAIL() << "invalid data accepted";
  } catch (const ProjectDataError& error) {
    EXPECT_NE(std::string(error.what()).find("record 0: \"lh\" holds 2 numbers"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(sender.frame_count(), 4u);
  EXPECT_TRUE(sender.frame_to_detected_points()[1].lh.empty());
  EXPECT_EQ(file_text(folder.path() / kFixStringEntriesFileName), stored);
}

TEST_F(SenderTest, InteractiveShowsThePictureAndSendsTheFrame) {
  make_project(FrameRecords(2, full_record(0)));
  QImage picture(640, 360, QImage::Format_RGB32);
  picture.fill(QColor(20, 200, 40));
  ASSERT_TRUE(picture.save(QString::fromStdString(picture_path(folder.path(), 1).string())));
  ASSERT_TRUE(sender.read_data({}));
  RecordingCanvas canvas;

  sender.interactive(canvas, 1);

  ASSERT_EQ(canvas.shown.size(), 1u);
  EXPECT_EQ(canvas.shown[0].width, 640);
  EXPECT_EQ(canvas.shown[0].height, 360);
  EXPECT_GT(qGreen(canvas.shown[0].corner), 150);
  EXPECT_EQ(sender.displayed_img().size(), QSize(640, 360));
  EXPECT_EQ(next_message().address, "/MP/AUX");
}

TEST_F(SenderTest, MissingPictureShowsAPlaceholderAndStillSends) {
  make_project(FrameRecords(1, full_record(0)));
  ASSERT_TRUE(sender.read_data({}));
  RecordingCanvas canvas;

  sender.interactive(canvas, 0);

  const auto info = diagnostics.at(diagnostics::Level::info);
  EXPECT_TRUE(std::any_of(info.begin(), info.end(), [&](const std::string& line) {
    return line.find(picture_path(folder.path(), 0).string()) != std::string::npos;
  }));
  ASSERT_EQ(canvas.shown.size(), 1u);
  EXPECT_EQ(canvas.shown[0].width, 640);
  EXPECT_EQ(qRed(canvas.shown[0].corner), qGreen(canvas.shown[0].corner));
  for (const char* address :
       {"/MP/AUX", "/MP/FACELM", "/MP/BS", "/MP/POSEFULL", "/MP/LH", "/MP/RH"})
    EXPECT_EQ(next_message().address, address);
}

class UnusualPicture : public SenderTest,
                       public testing::WithParamInterface<orvane::test::UnusualFile> {};

// Pictures are read when the window shows a frame: nothing in img/ may make it wait or fill
// memory. A valid picture padded past the limit is refused for its size alone.
TEST_P(UnusualPicture, ShowsThePlaceholderAtOnceSayingWhyAndStillSends) {
  make_project(FrameRecords(1, full_record(0)));
  const auto path = picture_path(folder.path(), 0);
  QImage picture(64, 36, QImage::Format_RGB32);
  picture.fill(QColor(20, 200, 40));
  ASSERT_TRUE(picture.save(QString::fromStdString(path.string())));
  std::ifstream saved(path, std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(saved)), {});
  std::filesystem::remove(path);
  orvane::test::make_unusual_file(GetParam(), path, jpeg, std::size_t{64} << 20);
  ASSERT_TRUE(sender.read_data({}));
  RecordingCanvas canvas;

  sender.interactive(canvas, 0);

  const std::string reason = GetParam() == orvane::test::UnusualFile::over_limit
                                 ? "larger than 67108864 bytes"
                                 : "not a regular file";
  const auto info = diagnostics.at(diagnostics::Level::info);
  EXPECT_TRUE(std::any_of(info.begin(), info.end(), [&](const std::string& line) {
    return line.find(path.string() + ": " + reason) != std::string::npos;
  }));
  ASSERT_EQ(canvas.shown.size(), 1u);
  EXPECT_EQ(canvas.shown[0].width, 640);
  EXPECT_EQ(qRed(canvas.shown[0].corner), qGreen(canvas.shown[0].corner));
  EXPECT_EQ(next_message().address, "/MP/AUX");
}

INSTANTIATE_TEST_SUITE_P(Table, UnusualPicture, testing::ValuesIn(orvane::test::kEveryUnusualFile),
                         [](const auto& info) { return unusual_file_name(info.param); });

// Too long for one UDP datagram, so its send fails on loopback too.
FrameRecord unsendable_record() {
  FrameRecord record = full_record(0);
  record.blendshapes.assign(20000, 0.5);
  return record;
}

TEST_F(SenderTest, FailedSendsShowOneBoxUntilASendSucceeds) {
  make_project(FrameRecords(1, full_record(0)));
  sender.set_frames({unsendable_record(), unsendable_record(), full_record(2)});
  RecordingCanvas canvas;

  sender.interactive(canvas, 0);
  sender.interactive(canvas, 1);
  EXPECT_EQ(canvas.shown.size(), 2u);
  ASSERT_EQ(error_boxes.size(), 1u);
  EXPECT_EQ(error_boxes[0].title, "Sending failed");
  EXPECT_NE(error_boxes[0].text.find("frame 0: /MP/BS"), std::string::npos) << error_boxes[0].text;
  EXPECT_NE(error_boxes[0].text.find("Message too long"), std::string::npos) << error_boxes[0].text;

  while (receiver.receive(50)) {
  }
  sender.interactive(canvas, 2);
  EXPECT_EQ(next_message().address, "/MP/AUX");
  sender.interactive(canvas, 1);
  EXPECT_EQ(error_boxes.size(), 2u);
}

// Timed playback runs on the Qt event loop; records carry their frame number in pose_full[0].
class TimedPlayback : public SenderTest {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    FrameRecords records(130);
    for (std::size_t f = 0; f < records.size(); ++f) {
      records[f].y_scale = 0.5625;
      records[f].pose_full.assign(kPoseValues, double(f));
    }
    make_project(records);
    ASSERT_TRUE(sender.read_data({}));
  }

  // Runs playback from `start` until the stop handling, returning the frames received in order.
  // `stop_after` presses Stop that long after the start.
  std::vector<std::size_t> play(std::size_t start, bool update_gui,
                                std::optional<std::chrono::milliseconds> stop_after = {}) {
    int argc = 1;
    char name[] = "projects_sender_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTimer::singleShot(10000, &app, [&] { app.quit(); });  // a hung playback fails, not hangs
    if (stop_after) QTimer::singleShot(*stop_after, &app, [&] { sender.set_playing(false); });
    began = Clock::now();
    sender.set_playing(true);
    sender.send_all_data(
        start,
        [&](std::size_t frame) {
          shared_frames.push_back({frame, Clock::now()});
        },
        update_gui,
        [&] {
          ++stops;
          sender.set_playing(false);
          app.quit();
        });
    if (stops == 0) app.exec();

    std::vector<std::size_t> frames;
    while (auto datagram = receiver.receive(50)) {
      OscMessage message = test::decode_osc(*datagram);
      if (message.address == "/MP/POSEFULL")
        frames.push_back(std::size_t(std::get<std::vector<float>>(message.arguments[0])[0]));
    }
    return frames;
  }

  static std::vector<std::size_t> frames_from(std::size_t first, std::size_t last) {
    std::vector<std::size_t> frames;
    for (std::size_t f = first; f <= last; ++f) frames.push_back(f);
    return frames;
  }

  struct SharedFrame {
    std::size_t frame;
    Clock::time_point when;
  };
  Clock::time_point began;
  std::vector<SharedFrame> shared_frames;
  int stops = 0;
};

TEST_F(TimedPlayback, FromFrame100At2997SendsEveryFrameOnScheduleAndStopsAtTheEnd) {
  const auto period = std::chrono::duration<double>(1.0 / 29.97);
  EXPECT_EQ(play(100, true), frames_from(100, 129));
  EXPECT_EQ(stops, 1);
  ASSERT_EQ(shared_frames.size(), 31u);
  for (std::size_t i = 0; i < 29; ++i) {
    // After frame 100 + i went out the slider moves to the next frame; never ahead of schedule.
    EXPECT_EQ(shared_frames[i].frame, 101 + i);
    EXPECT_GE(shared_frames[i].when - began, period * double(i) - std::chrono::milliseconds(1));
  }
  EXPECT_EQ(shared_frames[29].frame, 129u);  // after the last frame, bounded to the project
  EXPECT_EQ(shared_frames[30].frame, 129u);  // where playback stopped
  EXPECT_LT(shared_frames.back().when - began, period * 29 + std::chrono::milliseconds(500));
}

TEST_F(TimedPlayback, StartedOnTheLastFrameSendsItAndEnds) {
  EXPECT_EQ(play(129, false), std::vector<std::size_t>{129});
  EXPECT_EQ(stops, 1);
  ASSERT_EQ(shared_frames.size(), 1u);
  EXPECT_EQ(shared_frames[0].frame, 129u);
}

TEST_F(TimedPlayback, StopEndsAtTheNextTickWhereItStopped) {
  std::vector<std::size_t> frames = play(10, false, std::chrono::milliseconds(150));

  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.size(), 20u);
  EXPECT_EQ(frames, frames_from(10, 10 + frames.size() - 1));
  EXPECT_EQ(stops, 1);
  ASSERT_EQ(shared_frames.size(), 1u);  // GUI updates off: only where it stopped
  EXPECT_EQ(shared_frames[0].frame, frames.back() + 1);
}

TEST_F(TimedPlayback, FailedSendsShowOneBoxAndPlaybackGoesOn) {
  sender.set_frames(FrameRecords(10, unsendable_record()));
  EXPECT_TRUE(play(0, true).empty());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(shared_frames.back().frame, 9u);
  EXPECT_EQ(error_boxes.size(), 1u);
}

}  // namespace
}  // namespace orvane::projects
