// The status line for reports: the latest report's text and time and how many came since the
// start; a tap lists the recent ones from the error component's log.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tessaro/qt/ViewContext.h"

namespace tessaro::qt {

class StatusLine : public QWidget {
  public:
    StatusLine(ViewContext& context, QWidget* parent);

    // One report, as the error component heard it.
    void Add(double number, const QString& text, std::chrono::local_seconds when);
    // A notice of the station's own (not a report of the panel), shown the same way.
    void Notice(const QString& text, std::chrono::local_seconds when);
    // The recent lines of the error component's log, oldest first.
    std::function<std::vector<std::string>()> recent;

    int Count() const { return count_; }
    // "3 Meldungen seit dem Start · 09:30:55 68 Keine Verbindung …"
    QString Shown() const;
    // The list a tap opened, while it is open.
    QDialog* RecentList() const { return list_; }
    // Opens the list, or raises and activates the one already open.
    void ShowRecent();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void Latest(const QString& text, std::chrono::local_seconds when);

    ViewContext& context_;
    int count_ = 0;
    QString latest_;
    QPointer<QDialog> list_;
};

}  // namespace tessaro::qt
