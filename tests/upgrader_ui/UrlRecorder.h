#pragma once
// Stands in for the desktop's web browser: records the addresses the
// program asks the desktop to open.

#include <QObject>
#include <QUrl>

#include <vector>

namespace zr::ui_test {

class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls.push_back(url); }
};

}  // namespace zr::ui_test
