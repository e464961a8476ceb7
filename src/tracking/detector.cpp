#include "orvane/tracking/detector.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <iostream>

#include "handler_log.h"
#include "orvane/protocol/motion_messages.h"
#include "orvane/tracking/drawing.h"
#include "orvane/tracking/preview_size.h"
#include "orvane/tracking/webcam.h"

namespace orvane::tracking {
namespace {

constexpr std::string_view kFrameLoop = "process_webcam_frames_crop_approach";

int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void check_sent(const protocol::SendResult& result, std::string_view address) {
  if (!result.ok())
    throw protocol::SendError("send of " + std::string(address) + " failed: " + result.error());
}

template <typename Landmarker, typename Options>
std::unique_ptr<Landmarker> create_landmarker(const Options& options, std::string_view kind) {
  try {
    return Landmarker::create(options);
  } catch (const std::exception& error) {
    throw SessionStartError("cannot create the live " + std::string(kind) + " landmarker from " +
                            options.base_options.model_asset_path + ": " + error.what());
  }
}

}  // namespace

Detector::Detector(std::filesystem::path mediapipe_task_path, DetectorOptions options)
    : options_(std::move(options)) {
  if (!options_.open_camera) options_.open_camera = open_webcam;
  model_files_ = ModelFiles::in_folder(mediapipe_task_path);
  reset_shared_state();
}

Detector::~Detector() { stop_webcam(); }

void Detector::setup_client(const std::string& remote_ip_address, int port) {
  std::cout << "Remote IP address " << remote_ip_address << std::endl;
  client.replace(std::make_shared<const protocol::MotionSender>(
      protocol::MotionTarget{remote_ip_address, port}));
}

std::shared_ptr<const protocol::MotionSender> Detector::sender() const {
  auto current = client.get();
  if (!current) throw std::runtime_error("no motion target has been set");
  return current;
}

void Detector::send(std::string_view function_name, std::string_view address,
                    const std::vector<float>& payload, int64_t timestamp_ms) {
  const auto current = sender();
  check_sent(payload.empty() ? current->send_empty(address) : current->send_blob(address, payload),
             address);
  if (options_.observer) options_.observer->message_sent(function_name, address, timestamp_ms);
}

void Detector::send(std::string_view function_name, std::string_view address, float value,
                    int64_t timestamp_ms) {
  check_sent(sender()->send(address, value), address);
  if (options_.observer) options_.observer->message_sent(function_name, address, timestamp_ms);
}

vision::Image Detector::opencv_to_mp_image(const cv::Mat& image) {
  return vision::Image::create_from_bgr(image);
}

void Detector::process_webcam_stream(const CaptureSettings& capture_settings) {
  setup_client(capture_settings.ip_address, capture_settings.port);
  webcam_img.store(nullptr);
  // The running session's worker still reads the flip; it is taken once that worker has ended.
  const std::optional<int> new_flip_code = capture_settings.flip_code;
  if (process_webcam.load()) stop_webcam();
  flip_code = new_flip_code;
  process_webcam.store(true);

  std::cout << "Start webcam: " << capture_settings.webcam_id << std::endl;
  cam = options_.open_camera(capture_settings.webcam_id, capture_settings.api_backends);
  std::cout << "Test webcam state" << std::endl;
  // Both readers open before their opener returns: there is nothing to wait for.
  const bool opened = cam->is_opened();
  if (!opened) std::cout << "Error: Unable to open webcam." << std::endl;
  std::cout << "Get resolution: " << capture_settings.resolution.width << "x"
            << capture_settings.resolution.height << std::endl;
  cv::Size size{0, 0};
  if (opened) {
    cam->set_resolution(capture_settings.resolution);
    size = cam->get_resolution();
  }
  std::cout << "width " << size.width << " height " << size.height << std::endl;
  if (size.width == 0 || size.height == 0) {
    std::cout << "Failed to grab a frame" << std::endl;
    cam->stop();
    cam.reset();
    process_webcam.store(false);
    return;
  }

  try {
    y_scale = frame_y_scale(size.width, size.height);
    scaled_height = tracking::preview_height(size.width, size.height);
    capture_mode = capture_settings.capture_mode;
    interval = capture_mode_interval_ms(capture_mode);
    reset_shared_state();
    create_landmarkers();
  } catch (...) {
    close_landmarkers();
    cam->stop();
    cam.reset();
    process_webcam.store(false);
    throw;
  }

  hide_webcam = capture_settings.hide_webcam;
  cam->start();
  thread_process_webcam_frames = std::thread([this] { process_webcam_frames_crop_approach(); });
}

void Detector::reset_shared_state() {
  pose_landmarks.store(nullptr);
  left_hand_landmarks2d.store(std::make_shared<const HandPoints2d>());
  right_hand_landmarks2d.store(std::make_shared<const HandPoints2d>());
  timestamp_and_both_hands_bbox = std::make_unique<RegionQueue>();
  timestamp_and_left_hand_bbox = std::make_unique<RegionQueue>();
  timestamp_and_right_hand_bbox = std::make_unique<RegionQueue>();
  timestamp_and_face_bbox = std::make_unique<RegionQueue>();
  last_timestamp = 0;
}

void Detector::create_landmarkers() {
  using vision::RunningMode;
  vision::HandLandmarkerOptions hands;
  hands.base_options.model_asset_path = model_files_.hand.string();
  hands.running_mode = RunningMode::LIVE_STREAM;
  hands.num_hands = 2;
  hands.result_callback = [this](auto result, const vision::Image& image, int64_t timestamp_ms) {
    callback_hands(std::move(result), image, timestamp_ms);
  };
  landmarker_hands = create_landmarker<vision::HandLandmarker>(hands, "two-hand");

  vision::FaceLandmarkerOptions face;
  face.base_options.model_asset_path = model_files_.face.string();
  face.running_mode = RunningMode::LIVE_STREAM;
  face.output_face_blendshapes = true;
  face.output_facial_transformation_matrixes = false;
  face.num_faces = 1;
  face.result_callback = [this](auto result, const vision::Image& image, int64_t timestamp_ms) {
    callback_face(std::move(result), image, timestamp_ms);
  };
  landmarker_face = create_landmarker<vision::FaceLandmarker>(face, "face");

  vision::PoseLandmarkerOptions pose;
  pose.base_options.model_asset_path = model_files_.pose_lite.string();
  pose.running_mode = RunningMode::LIVE_STREAM;
  pose.result_callback = [this](auto result, const vision::Image& image, int64_t timestamp_ms) {
    callback_pose(std::move(result), image, timestamp_ms);
  };
  landmarker_pose = create_landmarker<vision::PoseLandmarker>(pose, "pose");

  // Made here rather than on the worker so that a failure reaches the caller of the start.
  vision::HandLandmarkerOptions left = hands;
  left.num_hands = 1;
  left.result_callback = [this](auto result, const vision::Image& image, int64_t timestamp_ms) {
    callback_hands_left(std::move(result), image, timestamp_ms);
  };
  landmarker_hands_left = create_landmarker<vision::HandLandmarker>(left, "left-hand");
  vision::HandLandmarkerOptions right = left;
  right.result_callback = [this](auto result, const vision::Image& image, int64_t timestamp_ms) {
    callback_hands_right(std::move(result), image, timestamp_ms);
  };
  landmarker_hands_right = create_landmarker<vision::HandLandmarker>(right, "right-hand");
}

void Detector::close_landmarkers() {
  if (landmarker_face) landmarker_face->close();
  if (landmarker_pose) landmarker_pose->close();
  if (landmarker_hands) landmarker_hands->close();
  if (landmarker_hands_left) landmarker_hands_left->close();
  if (landmarker_hands_right) landmarker_hands_right->close();
  landmarker_face.reset();
  landmarker_pose.reset();
  landmarker_hands.reset();
  landmarker_hands_left.reset();
  landmarker_hands_right.reset();
}

void Detector::stop_webcam() {
  if (!process_webcam.load()) return;
  process_webcam.store(false);
  if (thread_process_webcam_frames.joinable()) thread_process_webcam_frames.join();
  if (cam) cam->stop();
  close_landmarkers();
}

void Detector::process_webcam_frames_crop_approach() {
  while (process_webcam.load()) {
    try {
      FrameRead read = cam->read();
      if (!read.success || read.frame.empty()) continue;
      const int64_t timestamp_ms = wall_clock_ms();
      if (!is_frame_accepted(timestamp_ms, last_timestamp, interval)) continue;
      last_timestamp = timestamp_ms;
      if (options_.observer) options_.observer->frame_accepted(timestamp_ms);
      process_frame(read.frame, timestamp_ms);
    } catch (...) {
      // The session goes on with the next frame; a dead worker would freeze it silently.
      log_function_error(kFrameLoop, current_exception_description());
    }
  }
}

void Detector::process_frame(cv::Mat& frame, int64_t timestamp_ms) {
  if (flip_code) cv::flip(frame, frame, *flip_code);
  landmarker_pose->detect_async(opencv_to_mp_image(frame), timestamp_ms);

  if (const auto pose = pose_landmarks.load()) {
    const Region left = crop_roi(*pose, kLeftHandPoseIndices, frame, kHandBufferFactor);
    const Region right = crop_roi(*pose, kRightHandPoseIndices, frame, kHandBufferFactor);
    const Region face = crop_roi(*pose, kFacePoseIndices, frame, kFaceBufferFactor);
    submit_hands(frame, timestamp_ms, left, right);
    if (face.found) {
      put_bbox(timestamp_ms, *timestamp_and_face_bbox, *face.bbox);
      landmarker_face->detect_async(opencv_to_mp_image(face.crop), timestamp_ms);
    }
  }

  if (process_webcam.load() && !hide_webcam) produce_preview(frame);
}

void Detector::submit_hands(const cv::Mat& frame, int64_t timestamp_ms, const Region& left,
                            const Region& right) {
  if (left.found && right.found && boxes_overlap(*left.bbox, *right.bbox)) {
    const CropBox merged = merge_boxes(*left.bbox, *right.bbox);
    put_bbox(timestamp_ms, *timestamp_and_both_hands_bbox, merged);
    landmarker_hands->detect_async(opencv_to_mp_image(crop_image(frame, merged)), timestamp_ms);
    return;
  }
  if (left.found) {
    put_bbox(timestamp_ms, *timestamp_and_left_hand_bbox, *left.bbox);
    landmarker_hands_left->detect_async(opencv_to_mp_image(left.crop), timestamp_ms);
  } else {
    send(kFrameLoop, protocol::kLeftHandAddress, HandPayload{}, timestamp_ms);
  }
  if (right.found) {
    put_bbox(timestamp_ms, *timestamp_and_right_hand_bbox, *right.bbox);
    landmarker_hands_right->detect_async(opencv_to_mp_image(right.crop), timestamp_ms);
  } else {
    send(kFrameLoop, protocol::kRightHandAddress, HandPayload{}, timestamp_ms);
  }
}

void Detector::produce_preview(cv::Mat& frame) {
  if (const auto pose = pose_landmarks.load()) draw_pose_landmarks(frame, *pose);
  // Scaling before the channel swap gives the same pixels for a quarter of the work.
  cv::Mat scaled;
  cv::resize(frame, scaled, cv::Size(scaled_width, scaled_height));
  cv::Mat rgb;
  cv::cvtColor(scaled, rgb, cv::COLOR_BGR2RGB);
  webcam_img.store(std::make_shared<const cv::Mat>(std::move(rgb)));
}

RegionQueue& Detector::region_queue(RegionKind kind) {
  switch (kind) {
    case RegionKind::both_hands:
      return *timestamp_and_both_hands_bbox;
    case RegionKind::left_hand:
      return *timestamp_and_left_hand_bbox;
    case RegionKind::right_hand:
      return *timestamp_and_right_hand_bbox;
    case RegionKind::face:
      break;
  }
  return *timestamp_and_face_bbox;
}

void Detector::callback_pose(vision::StatusOr<vision::PoseLandmarkerResult> result,
                             const vision::Image&, int64_t timestamp_ms) {
  try {
    const auto& value = result.value();
    if (value.pose_landmarks.empty()) return;
    if (value.pose_world_landmarks.empty())
      throw std::runtime_error("pose result without world landmarks");
    const auto payload = pose_payload(value.pose_landmarks[0], value.pose_world_landmarks[0]);
    send("callback_pose", protocol::kPoseAddress, payload, timestamp_ms);
    pose_landmarks.store(std::make_shared<const PoseLandmarks>(value.pose_landmarks[0].landmarks));
  } catch (...) {
    log_function_error("callback_pose", current_exception_description());
  }
}

void Detector::callback_face(vision::StatusOr<vision::FaceLandmarkerResult> result,
                             const vision::Image&, int64_t timestamp_ms) {
  try {
    // Taken first so the entry is consumed whatever the result holds.
    const auto bbox = get_bbox_for_timestamp(timestamp_ms, *timestamp_and_face_bbox);
    const auto& value = result.value();
    if (value.face_landmarks.empty()) return;
    const auto pose = pose_landmarks.load();
    const auto left = left_hand_landmarks2d.load();
    const auto right = right_hand_landmarks2d.load();
    if (!pose || !is_send_face_landmarks(*pose, *left, *right)) return;
    const auto payload = face_payload(value.face_landmarks[0].landmarks, bbox, y_scale);
    send("callback_face", protocol::kAuxAddress, static_cast<float>(y_scale), timestamp_ms);
    send("callback_face", protocol::kFaceAddress, payload, timestamp_ms);
    if (value.face_blendshapes && !value.face_blendshapes->empty())
      send("callback_face", protocol::kBlendshapesAddress,
           blendshape_scores(value.face_blendshapes->front()), timestamp_ms);
  } catch (...) {
    log_function_error("callback_face", current_exception_description());
  }
}

void Detector::callback_hands(vision::StatusOr<vision::HandLandmarkerResult> result,
                              const vision::Image&, int64_t timestamp_ms) {
  try {
    const auto bbox = get_bbox_for_timestamp(timestamp_ms, *timestamp_and_both_hands_bbox);
    if (!bbox) return;
    HandsData data = extract_hand_landmarks_data(result.value(), bbox);
    left_hand_landmarks2d.store(std::make_shared<const HandPoints2d>(data.left_2d));
    right_hand_landmarks2d.store(std::make_shared<const HandPoints2d>(data.right_2d));
    send("callback_hands", protocol::kLeftHandAddress, data.left, timestamp_ms);
    send("callback_hands", protocol::kRightHandAddress, data.right, timestamp_ms);
  } catch (...) {
    log_function_error("callback_hands", current_exception_description());
  }
}

void Detector::callback_hands_left(vision::StatusOr<vision::HandLandmarkerResult> result,
                                   const vision::Image&, int64_t timestamp_ms) {
  try {
    const auto bbox = get_bbox_for_timestamp(timestamp_ms, *timestamp_and_left_hand_bbox);
    if (!bbox) return;
    SingleHandData data = extract_single_hand_landmarks_data(result.value(), bbox);
    left_hand_landmarks2d.store(std::make_shared<const HandPoints2d>(data.points_2d));
    send("callback_hands_left", protocol::kLeftHandAddress, data.payload, timestamp_ms);
  } catch (...) {
    log_function_error("callback_hands_left", current_exception_description());
  }
}

void Detector::callback_hands_right(vision::StatusOr<vision::HandLandmarkerResult> result,
                                    const vision::Image&, int64_t timestamp_ms) {
  try {
    const auto bbox = get_bbox_for_timestamp(timestamp_ms, *timestamp_and_right_hand_bbox);
    if (!bbox) return;
    SingleHandData data = extract_single_hand_landmarks_data(result.value(), bbox);
    right_hand_landmarks2d.store(std::make_shared<const HandPoints2d>(data.points_2d));
    send("callback_hands_right", protocol::kRightHandAddress, data.payload, timestamp_ms);
  } catch (...) {
    log_function_error("callback_hands_right", current_exception_description());
  }
}

}  // namespace orvane::tracking
