#include "smoothing_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdio>
#include <string>

namespace orvane::tools {
namespace {

std::string number_text(double number) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", number);
  return text;
}

double number_field(const QJsonObject& object, const char* name, SettingRange range) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (!value.isDouble()) throw SettingsMessageError(std::string(name) + " is not a number");
  const double number = value.toDouble();
  if (!(number >= range.lowest && number <= range.highest))
    throw SettingsMessageError(std::string(name) + " must be within " + number_text(range.lowest) +
                               ".." + number_text(range.highest));
  return number;
}

}  // namespace

avatar::SmoothingOptions parse_smoothing_message(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (document.isNull())
    throw SettingsMessageError("not JSON: " + error.errorString().toStdString());
  const QJsonValue smoothing = document.object().value(QLatin1String("smoothing"));
  if (!smoothing.isObject()) throw SettingsMessageError("no \"smoothing\" object");
  const QJsonObject fields = smoothing.toObject();
  if (!fields.value(QLatin1String("enabled")).isBool())
    throw SettingsMessageError("enabled is not true or false");
  avatar::SmoothingOptions options;
  options.enabled = fields.value(QLatin1String("enabled")).toBool();
  options.min_cutoff_hz = number_field(fields, "min_cutoff_hz", kCutoffRange);
  options.beta = number_field(fields, "beta", kBetaRange);
  options.derivative_cutoff_hz = number_field(fields, "derivative_cutoff_hz", kCutoffRange);
  return options;
}

QByteArray smoothing_message(const avatar::SmoothingOptions& smoothing) {
  const QJsonObject fields{{"enabled", smoothing.enabled},
                           {"min_cutoff_hz", smoothing.min_cutoff_hz},
                           {"beta", smoothing.beta},
                           {"derivative_cutoff_hz", smoothing.derivative_cutoff_hz}};
  return QJsonDocument(QJsonObject{{"smoothing", fields}}).toJson(QJsonDocument::Compact);
}

QByteArray error_message(const std::string& text) {
  return QJsonDocument(QJsonObject{{"error", QString::fromStdString(text)}})
      .toJson(QJsonDocument::Compact);
}

}  // namespace orvane::tools
