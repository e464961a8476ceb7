/*
 * Converts a calibration to and from JSON and keeps it in one file in the per-user folder. Reading
 * is strict: the size, the field names, the types and the ranges are checked before a Calibration
 * is returned, so no half-filled one gets out. Both directions take the bone and blendshape names
 * from the same functions, which keeps what is written acceptable to the reader. Failures found in
 * the contents travel as Invalid inside this code and leave it as CalibrationFileError with the
 * path in front.
 */
#include "calibration_file.h"

#include "orvane/app/folders.h"
#include "orvane/files/regular_file.h"
#include "orvane/projects/atomic_file.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstdio>
#include <string>

namespace orvane::tools {
namespace {

namespace fs = std::filesystem;
using avatar::HumanoidBone;

// Far above what the fields take (about 4 KiB): anything bigger is not a calibration.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

QString qt_name(std::string_view name) {
  // The length is passed along because a string_view need not end in a null character.
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

std::string number_text(double number) {
  char text[32];
  // %g keeps messages short: 0.5 prints as "0.5", where std::to_string would give "0.500000".
  std::snprintf(text, sizeof(text), "%g", number);
  return text;
}

// Says what is wrong with the contents but not in which file, as parse sees only the text;
// read_calibration adds the path.
class Invalid : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

double number_in(const QJsonValue& value, double lowest, double highest, const std::string& what) {
  if (!value.isDouble()) throw Invalid(what + " is not a number");
  const double number = value.toDouble();
  if (!(number >= lowest && number <= highest))
    throw Invalid(what + " is " + number_text(number) + ", not within " + number_text(lowest) +
                  ".." + number_text(highest));
  return number;
}

// The object under `key`, holding exactly the names `name(0..count-1)`.
template <typename NameOf>
QJsonObject named_object(const QJsonObject& parent, const char* key, std::size_t count,
                         NameOf name) {
  // A missing key gives an undefined value, which is not an object, so a missing field and one of
  // the wrong type fail alike.
  const QJsonValue value = parent.value(QLatin1String(key));
  if (!value.isObject()) throw Invalid(std::string("no \"") + key + "\" object");
  const QJsonObject object = value.toObject();
  for (std::size_t i = 0; i < count; ++i)
    if (!object.contains(qt_name(name(i))))
      throw Invalid(std::string(key) + " has no \"" + std::string(name(i)) + "\"");
  // Once each expected name has been found, an equal count proves there are no extra ones. With 2
  // distinct names expected, an object holding both and a third has size 3 and is refused.
  if (static_cast<std::size_t>(object.size()) != count)
    throw Invalid(std::string(key) + " holds names that are not " + key);
  return object;
}

// Gives vrm_bone_name the index form that named_object calls. The index must stay below
// kHumanoidBoneCount, and the enum's values must run from 0 in step with skeleton.offsets.
std::string_view bone_name(std::size_t i) {
  return avatar::vrm_bone_name(static_cast<HumanoidBone>(i));
}

avatar::Calibration parse(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (document.isNull()) throw Invalid("not JSON: " + error.errorString().toStdString());
  if (!document.isObject()) throw Invalid("not a JSON object");
  const QJsonObject top = document.object();
  // Without this loop a misspelt "camera_height" would go unnoticed, because that field is
  // optional and its absence is no error.
  for (const QString& key : top.keys())
    if (key != "bones" && key != "resting_face" && key != "camera_height_metres")
      throw Invalid("unknown field \"" + key.toStdString() + "\"");

  avatar::Calibration calibration;
  const QJsonObject bones = named_object(top, "bones", avatar::kHumanoidBoneCount, bone_name);
  for (std::size_t i = 0; i < avatar::kHumanoidBoneCount; ++i) {
    const std::string what = "bones." + std::string(bone_name(i));
    const QJsonValue value = bones.value(qt_name(bone_name(i)));
    // The size is settled before any element is read, so indices 0 to 2 exist below and a fourth
    // number is refused, not ignored.
    if (!value.isArray() || value.toArray().size() != 3)
      throw Invalid(what + " is not three numbers");
    const QJsonArray xyz = value.toArray();
    avatar::Vec3& offset = calibration.skeleton.offsets[i];
    const auto coordinate = [&](qsizetype k) {
      constexpr double kBound = avatar::kMaxCalibratedOffsetMetres;
      // The position goes into the message, so a bad y of the hips is reported as bones.hips[1].
      return number_in(xyz[k], -kBound, kBound, what + "[" + std::to_string(k) + "]");
    };
    // A braced list is evaluated left to right, so the first bad coordinate is the one reported.
    offset = {coordinate(0), coordinate(1), coordinate(2)};
  }
  const QJsonObject face =
      named_object(top, "resting_face", avatar::kBlendshapeCount, avatar::blendshape_name);
  for (std::size_t i = 0; i < avatar::kBlendshapeCount; ++i) {
    const std::string name(avatar::blendshape_name(i));
    // The range is checked as double before narrowing. 0 and 1 are exact in float, so rounding
    // cannot push a score outside 0..1.
    calibration.resting_face[i] =
        static_cast<float>(number_in(face.value(qt_name(name)), 0.0, 1.0, "resting_face." + name));
  }
  // A file without the height is valid, but once the key is there its value must be a number: null
  // is refused.
  if (top.contains("camera_height_metres"))
    calibration.camera_height_metres =
        number_in(top.value("camera_height_metres"), 0.0, avatar::kMaxCameraHeightMetres,
                  "camera_height_metres");
  return calibration;
}

QByteArray calibration_json(const avatar::Calibration& calibration) {
  QJsonObject bones;
  for (std::size_t i = 0; i < avatar::kHumanoidBoneCount; ++i) {
    const avatar::Vec3& offset = calibration.skeleton.offsets[i];
    bones.insert(qt_name(bone_name(i)), QJsonArray{offset.x, offset.y, offset.z});
  }
  QJsonObject face;
  for (std::size_t i = 0; i < avatar::kBlendshapeCount; ++i)
    face.insert(qt_name(avatar::blendshape_name(i)),
                static_cast<double>(calibration.resting_face[i]));
  QJsonObject top{{"bones", bones}, {"resting_face", face}};
  // An unknown height leaves the key out; writing null instead would make a file that parse
  // refuses.
  if (calibration.camera_height_metres)
    top.insert("camera_height_metres", *calibration.camera_height_metres);
  return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

}  // namespace

fs::path calibration_file_path(const fs::path& program) {
  return app::per_user_folder(app::current_platform(), program.parent_path(),
                              QDir::homePath().toStdString(), app::process_environment()) /
         kCalibrationFileName;
}

std::optional<avatar::Calibration> read_calibration(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link whose target is gone counts as present and
  // goes on to the read, not back as "no calibration".
  if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
  try {
    const std::string text = files::read_regular_file(path, kMaxFileBytes);
    return parse(QByteArray::fromStdString(text));
  } catch (const files::FileRefused& refused) {
    throw CalibrationFileError(path.string() + ": " + refused.what());
  } catch (const Invalid& invalid) {
    throw CalibrationFileError(path.string() + ": " + invalid.what());
  }
}

void write_calibration(const fs::path& path, const avatar::Calibration& calibration) {
  try {
    // Has to come before the write, whose new file is made beside the final one and needs the
    // folder. An existing folder is no error.
    fs::create_directories(path.parent_path());
    const QByteArray text = calibration_json(calibration);
    projects::write_file_atomically(path, [&](projects::FileSink& sink) {
      sink.write(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    });
  } catch (const std::exception& failure) {
    // Catching std::exception gives the caller one type to handle, whether the folder, the
    // conversion or the write failed.
    throw CalibrationFileError("cannot write " + path.string() + ": " + failure.what());
  }
}

}  // namespace orvane::tools
