// The limits dialog; see LimitsView.h.
#include "tessaro/qt/LimitsView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <tuple>

#include "support/Text.h"
#include "tessaro/qt/Look.h"

namespace tessaro::qt {

namespace {

QString Number(double d) {
    return FromUtf8(Beschnitten(GrenzText(d)));
}

// The heights of the rows beside the keypad, in tenths of a unit: absolute limits, lower,
// upper, level, refusal, buttons. The entries get more than the line of absolute limits, so a
// finger finds them.
constexpr std::array<int, 6> kRowTenths{8, 15, 15, 15, 12, 17};

}  // namespace

LimitsView::LimitsView(ViewContext& context, QWidget* parent)
    : ModelView(context, context.Panel().IniEingabe, parent),
      lower_(this),
      upper_(this),
      level_(this) {
    setObjectName(QStringLiteral("IniEingabe"));
    // A tap on the dialog's keypad leaves the focus in the entry that the keys write into: the
    // dialog hands its focus to that entry (and so keeps the panel behind from taking it).
    setFocusPolicy(Qt::ClickFocus);
    // Only a starting value: Sync and eventFilter move the proxy to the entry in use.
    setFocusProxy(&lower_);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (QLineEdit* e : {&lower_, &upper_, &level_}) {
        // AlignAbsolute keeps the numbers at the right even where Qt would mirror the alignment
        // for a right-to-left layout.
        e->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
        e->installEventFilter(this);
        // textEdited comes from the operator's typing but not from setText. So Sync can write into
        // an entry without feeding it back to the model, and Press has to call Fill itself.
        QObject::connect(e, &QLineEdit::textEdited, this, [this] {
            fresh_ = false;
            Fill();
        });
        // No Fill is needed here, since each typed change has already gone to the model.
        QObject::connect(e, &QLineEdit::returnPressed, this,
                         [this] { context_.Panel().IniEingabe.Eingeben(); });
    }
    lower_.setObjectName(QStringLiteral("LowerLimit"));
    upper_.setObjectName(QStringLiteral("UpperLimit"));
    level_.setObjectName(QStringLiteral("Level"));
    Sync();
}

int LimitsView::Margin() const {
    return std::max(3, width() / 60);
}

// Reflects a rectangle across the dialog in a right-to-left language: in a dialog 600 wide, a row
// at x 10 and 319 wide moves to 600 - 10 - 319 = 271.
QRect LimitsView::Mirrored(const QRect& r) const {
    if (!context_.RightToLeft()) return r;
    return QRect(width() - r.x() - r.width(), r.y(), r.width(), r.height());
}

// Computes the layout afresh from the size and the language. Placing the entries, painting and hit
// testing all start from it, so they agree without a stored copy. At 600 wide the margin is 10,
// the rows take 319 and the keypad gets the remaining 251.
LimitsView::Geometry LimitsView::Lay() const {
    const int m = Margin();
    Geometry g;
    g.title = QRect(m, m, width() - 2 * m, std::max(12, height() * 10 / 100));
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1.
    const int top = g.title.bottom() + 1 + m / 2;
    const int bottom = height() - m;
    const int room = std::max(1, bottom - top);
    const int fieldsW = (width() - 3 * m) * 56 / 100;
    const int padX = m + fieldsW + m;
    g.keypad = Mirrored(QRect(padX, top, width() - padX - m, room));

    int total = 0;
    for (int t : kRowTenths) total += t;
    std::array<QRect, kRowTenths.size()> rows;
    int y = top, sum = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Each lower edge comes from the running sum, so rounding does not add up and the last row
        // ends exactly at top + room. The tenths total 82: a room of 410 gives heights of 40, 75,
        // 75, 75, 60 and 85.
        sum += kRowTenths[i];
        const int next = top + room * sum / total;
        rows[i] = Mirrored(QRect(m, y, fieldsW, next - y));
        y = next;
    }
    // The order here must match that of kRowTenths.
    std::tie(g.absolute, g.lower, g.upper, g.level, g.refusal, g.buttons) =
        std::tuple{rows[0], rows[1], rows[2], rows[3], rows[4], rows[5]};
    return g;
}

// The caption takes 52 % of a row and EntryPart 46 %, which leaves a small space between them: of
// 319 pixels, 165 and 146. Lay has already mirrored the row as a whole; these two only swap sides
// within it.
QRect LimitsView::CaptionPart(const QRect& row) const {
    const QRect r(row.x(), row.y(), row.width() * 52 / 100, row.height());
    return context_.RightToLeft() ? QRect(row.right() - r.width() + 1, r.y(), r.width(), r.height())
                                  : r;
}

QRect LimitsView::EntryPart(const QRect& row) const {
    const int w = row.width() * 46 / 100;
    const QRect r(row.right() - w + 1, row.y() + 1, w, std::max(1, row.height() - 2));
    return context_.RightToLeft() ? QRect(row.x(), r.y(), w, r.height()) : r;
}

// Gives the entries their geometry, font, visibility and spoken names. The two limits appear or
// vanish together, the level on its own flag; paintEvent tests the same flags for the captions,
// and both must stay in step.
void LimitsView::Place() {
    const IniEingabeModell& dialog = context_.Panel().IniEingabe;
    const Geometry g = Lay();
    auto place = [&](QLineEdit& e, const QRect& row, bool shown, const Dialogtext& caption) {
        const QRect r = EntryPart(row);
        e.setFont(ChromeFont(r.height() * 55 / 100, true));
        e.setGeometry(r);
        e.setVisible(shown);
        e.setAccessibleName(context_.Text(caption));
    };
    place(lower_, g.lower, dialog.grenzen, dialogtext::GrenzenUnten);
    place(upper_, g.upper, dialog.grenzen, dialogtext::GrenzenOben);
    place(level_, g.level, dialog.passwort, dialogtext::GrenzenStufe);
    setAccessibleName(context_.Text(dialogtext::GrenzenTitel));
}

void LimitsView::Sync() {
    const IniEingabeModell& dialog = context_.Panel().IniEingabe;
    const bool shown = FollowModel();
    // Must come before the opening step below, because ShownEdits relies on the visibility set
    // here.
    Place();

    // An entry the operator is typing stays as typed; the model only normalises it.
    const IniEingabeModell::Werte& w = dialog.Daten();
    // Writes the model's text into an entry only if it really differs. When MitDezimalpunkt turns
    // the typed text into the model's, the entry is left alone, since setText would throw the
    // cursor to the end while the operator is typing.
    auto take = [](QLineEdit& e, const std::string& text) {
        const QString t = FromUtf8(text);
        if (e.text() == t) return;
        if (FromUtf8(MitDezimalpunkt(e.text().toStdString())) != t) e.setText(t);
    };
    take(lower_, w.EingabeMin);
    take(upper_, w.EingabeMax);
    take(level_, w.EingabeStufe);

    const bool open = shown && w.Offen;
    // Runs only on the change from closed to open, so a later Sync does not pull the focus away
    // from the entry in use.
    if (open && !wasOpen_) {
        raise();
        QLineEdit* first = ShownEdits().empty() ? &lower_ : ShownEdits().front();
        first->setFocus(Qt::OtherFocusReason);
        first->selectAll();
        // Set here as well as in eventFilter, because setFocus brings no FocusIn if the entry
        // already has the focus or the window is not active. fresh_ does for the keypad what
        // selectAll does for the keyboard: the next digit replaces the old value.
        current_ = first;
        fresh_ = true;
        setFocusProxy(first);
    }
    wasOpen_ = open;
    update();
}

// isVisibleTo asks whether an entry would show if the dialog did, so the answer holds even while
// the dialog is still hidden. The order is that of the Tab key, and the front one gets the focus
// on opening.
std::vector<QLineEdit*> LimitsView::ShownEdits() {
    std::vector<QLineEdit*> shown;
    for (QLineEdit* e : {&lower_, &upper_, &level_})
        if (e->isVisibleTo(this)) shown.push_back(e);
    return shown;
}

// Hands over all three texts at once, whichever changed and whether or not each is shown.
void LimitsView::Fill() {
    context_.Panel().IniEingabe.Ausfuellen(lower_.text().toStdString(), upper_.text().toStdString(),
                                           level_.text().toStdString());
}

// Gathers the texts and rectangles that paintEvent draws and the mouse handlers test, so a button
// reacts exactly where it is seen.
LimitsView::Look LimitsView::Shown() const {
    const IniEingabeModell::Werte& w = context_.Panel().IniEingabe.Daten();
    const Geometry g = Lay();
    Look look;
    look.title = context_.Text(dialogtext::GrenzenTitel);
    look.absolute = Number(w.AbsMinWert) + QStringLiteral(" \u2026 ") + Number(w.AbsMaxWert);
    look.absoluteCaption = context_.Text(dialogtext::GrenzenAbsolut);
    look.lowerCaption = context_.Text(dialogtext::GrenzenUnten);
    look.upperCaption = context_.Text(dialogtext::GrenzenOben);
    look.levelCaption = context_.Text(dialogtext::GrenzenStufe);
    look.refusal = FromUtf8(w.Hinweis);
    look.ok = context_.Text(dialogtext::GrenzenOk);
    look.escape = context_.Text(dialogtext::GrenzenEsc);
    look.rightToLeft = context_.RightToLeft();
    look.titleRect = g.title;
    look.absoluteRect = g.absolute;
    look.lowerCaptionRect = CaptionPart(g.lower);
    look.upperCaptionRect = CaptionPart(g.upper);
    look.levelCaptionRect = CaptionPart(g.level);
    look.refusalRect = g.refusal;
    look.keypadRect = g.keypad;
    // Escape where a line begins, enter where it ends, as on the input mask.
    const QRect b = g.buttons.adjusted(0, g.buttons.height() / 8, 0, 0);
    const int gap = std::max(3, width() / 50);
    const int bw = (b.width() - gap) / 2;
    const QRect first(b.x(), b.y(), bw, b.height());
    // Anchored to the right edge, so an odd pixel widens the gap instead of leaving the button
    // short of the edge.
    const QRect second(b.right() - bw + 1, b.y(), bw, b.height());
    look.escapeRect = look.rightToLeft ? second : first;
    look.okRect = look.rightToLeft ? first : second;
    return look;
}

// Laid out without escape and enter, which this dialog draws as its own buttons beside the pad;
// their words can therefore stay empty.
std::vector<LimitsView::Key> LimitsView::Keys() const {
    const KeypadWords words{context_.Text(dialogtext::GrenzenLoeschen), {}, {}};
    return LayOutKeypad(Lay().keypad, std::max(2, width() / 120), false, context_.RightToLeft(),
                        words);
}

// Covers both sources of keys: the two buttons, which are not in Keys(), and the pad. Empty for a
// code that neither has.
std::optional<LimitsView::Key> LimitsView::KeyFor(char code) const {
    if (code == kEnterCode) return Key{Shown().ok, code, Shown().okRect};
    if (code == kEscapeCode) return Key{Shown().escape, code, Shown().escapeRect};
    return KeypadKeyFor(Keys(), code);
}

void LimitsView::paintEvent(QPaintEvent*) {
    const IniEingabeModell& dialog = context_.Panel().IniEingabe;
    const Look look = Shown();
    QPainter p(this);
    // The widget is marked as painting opaquely, so the whole area has to be covered first.
    PaintRaised(p, rect(), palette::DialogBody);
    // The side is already chosen for the language; AlignAbsolute stops Qt from mirroring it a
    // second time.
    const Qt::Alignment start =
        Qt::AlignAbsolute | (look.rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const Qt::Alignment end =
        Qt::AlignAbsolute | (look.rightToLeft ? Qt::AlignLeft : Qt::AlignRight);

    p.fillRect(look.titleRect, palette::Band);
    p.setPen(palette::DialogLight);
    const QRect titleRoom =
        look.titleRect.adjusted(look.titleRect.height() / 3, 0, -look.titleRect.height() / 3, 0);
    p.setFont(FitFont(ChromeFont(look.titleRect.height() * 60 / 100, true), look.title,
                      titleRoom.size()));
    p.drawText(titleRoom, start | Qt::AlignVCenter, look.title);

    const int captionPixels = Lay().lower.height() * 38 / 100;
    const QFont caption = ChromeFont(captionPixels, true);
    p.setPen(palette::DialogDark);
    auto text = [&](const QRect& r, const QString& t, Qt::Alignment side) {
        p.setFont(FitFont(caption, t, r.size()));
        p.drawText(r, side | Qt::AlignVCenter, t);
    };
    // The absolute limits: their caption where the line begins, the numbers where it ends.
    const QRect abs = look.absoluteRect;
    const QRect absCaption = CaptionPart(abs);
    text(absCaption, look.absoluteCaption, start);
    text(EntryPart(abs), look.absolute, end);
    if (dialog.grenzen) {
        text(look.lowerCaptionRect, look.lowerCaption, start);
        text(look.upperCaptionRect, look.upperCaption, start);
    }
    if (dialog.passwort) text(look.levelCaptionRect, look.levelCaption, start);

    if (!look.refusal.isEmpty()) {
        const QRect r = look.refusalRect;
        QFont f = ChromeFont(r.height() * 36 / 100, true);
        // The refusal may wrap, so it is measured as wrapped text and shrunk a pixel at a time
        // until it fits the row. The search ends at 7 pixels, fitting or not.
        while (f.pixelSize() > 7) {
            const QRect need = QFontMetrics(f).boundingRect(r, Qt::TextWordWrap, look.refusal);
            if (need.width() <= r.width() && need.height() <= r.height()) break;
            f.setPixelSize(f.pixelSize() - 1);
        }
        p.setPen(palette::Refusal);
        p.setFont(f);
        // Sets the base direction for text that mixes scripts and numbers; it is put back below so
        // that the button labels are not affected.
        p.setLayoutDirection(look.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        p.drawText(r, start | Qt::AlignVCenter | Qt::TextWordWrap, look.refusal);
        p.setLayoutDirection(Qt::LeftToRight);
    }

    for (const auto& [r, label, face, code] :
         {std::tuple{look.escapeRect, look.escape, palette::Escape, kEscapeCode},
          std::tuple{look.okRect, look.ok, palette::Enter, kEnterCode}}) {
        PaintRaised(p, r, face, pressed_ == code);
        p.setPen(palette::DialogDark);
        p.setFont(FitFont(ChromeFont(r.height() * 40 / 100, true), label,
                          r.adjusted(2, 2, -2, -2).size()));
        p.drawText(r, Qt::AlignCenter, label);
    }
    PaintKeypad(p, Keys(), pressed_);
}

// Only the entries are child widgets with a geometry of their own; the rest is worked out again at
// the next paint.
void LimitsView::resizeEvent(QResizeEvent*) {
    Place();
}

// Carries out one key of the dialog. Enter and escape go to the model, the others change the text
// of the current entry. On a fresh "12.5", the keys 3, point and sign give "3", "3." and "-3.".
void LimitsView::Press(char code) {
    IniEingabeModell& dialog = context_.Panel().IniEingabe;
    if (code == kEnterCode) {
        // Makes sure the model has the texts as they stand before it is asked to accept them.
        Fill();
        dialog.Eingeben();
        return;
    }
    if (code == kEscapeCode) {
        dialog.Abbrechen();
        return;
    }
    QLineEdit* e = current_;
    if (!e || !e->isVisibleTo(this)) return;
    // The keys work on the end of the entry, as on the input mask.
    QString t = e->text();
    if ((code >= '0' && code <= '9') || code == '.') {
        // Only a digit or the point replaces a fresh value; sign and backspace work on what stands
        // there, so backspace makes "12.5" into "12.". Clearing comes before the test for a second
        // point, so a point can begin a new value.
        if (fresh_) t.clear();
        if (code != '.' || !t.contains(QLatin1Char('.'))) t += QLatin1Char(code);
    } else if (code == '-') {
        if (t.startsWith(QLatin1Char('-')))
            t.remove(0, 1);
        else
            t.prepend(QLatin1Char('-'));
    } else if (code == '\b') {
        t.chop(1);
    } else if (code == 'C') {
        t.clear();
    } else {
        // An unknown code leaves the entry and its freshness untouched.
        return;
    }
    fresh_ = false;
    e->setText(t);
    // The entry is already current_, so the FocusIn this may cause does not make it fresh again.
    e->setFocus(Qt::OtherFocusReason);
    Fill();
}

void LimitsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    const QPoint at = event->position().toPoint();
    const Look look = Shown();
    // Stays 0 when the press hits no key, and the release then does nothing.
    pressed_ = look.okRect.contains(at)       ? kEnterCode
               : look.escapeRect.contains(at) ? kEscapeCode
                                              : KeypadCodeAt(Keys(), at);
    update();
}

void LimitsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    const char code = pressed_;
    // Cleared before Press runs, so the key is no longer held when the model acts, even if that
    // closes the dialog.
    pressed_ = 0;
    update();
    if (code == 0) return;
    // A key counts when it is let go over the key it was pressed on.
    const std::optional<Key> key = KeyFor(code);
    if (key && key->rect.contains(event->position().toPoint())) Press(code);
}

// Escape typed in an entry arrives here too, since QLineEdit leaves that key to its parent.
void LimitsView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        context_.Panel().IniEingabe.Abbrechen();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Follows the focus, by click or Tab, to make that entry the keypad's target. An entry that merely
// regains the focus is still current_, so a half-typed value is not marked fresh and lost at the
// next digit.
bool LimitsView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        for (QLineEdit* e : {&lower_, &upper_, &level_})
            if (watched == e && current_ != e) {
                current_ = e;
                fresh_ = true;
                setFocusProxy(e);
            }
    }
    return ModelView::eventFilter(watched, event);
}

bool LimitsView::focusNextPrevChild(bool next) {
    // Tab stays among the entries only while the dialog is open on the screen. Qt moves the
    // focus off a dialog being hidden through here; its entries still count as shown to it
    // then, and cycling among them would keep the keys in the hidden dialog.
    const bool open = isVisible() && context_.Panel().IniEingabe.Daten().Offen;
    const std::vector<QLineEdit*> edits = open ? ShownEdits() : std::vector<QLineEdit*>{};
    if (edits.empty()) return ModelView::focusNextPrevChild(next);
    auto it = std::find(edits.begin(), edits.end(), QApplication::focusWidget());
    // If the focus is on none of the entries, the first is taken in either direction.
    size_t i = it == edits.end() ? 0 : static_cast<size_t>(it - edits.begin());
    // Going back adds size - 1 rather than subtracting 1, which would wrap the unsigned index
    // below zero: from entry 0 of 3, (0 + 2) % 3 = 2.
    if (it != edits.end()) i = (i + (next ? 1 : edits.size() - 1)) % edits.size();
    edits[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

}  // namespace tessaro::qt
