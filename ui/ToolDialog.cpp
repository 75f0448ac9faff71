/*
 * Builds a frameless dialog: a card with a title row, a divider and a scroll area around
 * m_content. The area does not resize its content, so eventFilter does it whenever the viewport
 * changes size or the content's layout asks for room. removeScrollArea puts the content straight
 * into the card and sets m_scroll to null, which is why later code tests that pointer. Showing and
 * hiding the dialog also raises and removes the modal veil, while paintEvent fills or shades the
 * margin around the card.
 */
#include "ui/ToolDialog.h"

#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "ui/Motion.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/WindowMargins.h"

#include <QVariant>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kScrollGap = 6;

} // namespace

ToolDialog::ToolDialog(const QString& title, QWidget* parent)
    : QDialog(parent)
{
    // One answer decides three things that belong together: the translucent window, the 12 pixel
    // margin for the shadow and the card's rounded corners.
    const bool margins = windowMarginsEnabled();
    const QString border = themeColor(ThemeRole::Border).name();
    const QString muted = mutedTextColor().name();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, margins);
    setModal(false);
    resize(900, 620);
    setMinimumSize(780, 540);

    auto* outer = new QVBoxLayout(this);
    const int m = margins ? 12 : 0;
    outer->setContentsMargins(m, m, m, m);
    outer->setSpacing(0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("toolCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The theme's own card surface: a white literal left to the dark
    // transform came out darker than every other dark card, and white until
    // the transform had run.
    card->setStyleSheet(QStringLiteral("QFrame#toolCard{background:%1;border:1px solid %2;border-radius:%3px;}")
                            .arg(cardSurfaceColor().name(), border)
                            .arg(margins ? 12 : 0));
    outer->addWidget(card);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 12, 18, 16);
    cardLayout->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("toolTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(uiFont(15, 75));
    titleLabel->setStyleSheet(QStringLiteral("background:transparent;"));
    titleRow->addWidget(titleLabel);
    titleRow->addStretch();
    auto* close = new QPushButton(QStringLiteral("✕"), card);
    close->setObjectName(QStringLiteral("toolClose"));
    close->setFixedSize(28, 28);
    close->setCursor(Qt::PointingHandCursor);
    // Enter belongs to the dialog's default button, never to the close button.
    close->setFocusPolicy(Qt::NoFocus);
    close->setAutoDefault(false);
    close->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;border-radius:8px;color:%1;"
                                        "font-size:14px;}QPushButton:hover{background:%2;color:%3;}")
                             .arg(muted, themeColor(ThemeRole::HoverFill).name(), textLevelColor().name()));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    titleRow->addWidget(close);
    cardLayout->addLayout(titleRow);

    auto* divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(border));
    cardLayout->addWidget(divider);

    m_content = new QWidget(card);
    m_content->setStyleSheet(QStringLiteral("background:transparent;"));
    m_scroll = new QScrollArea(card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->verticalScrollBar()->setFixedWidth(9);
    m_scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{background:%1;width:9px;border-radius:4px;}QScrollBar::handle:vertical{"
                       "background:%2;min-height:44px;border-radius:4px;}QScrollBar::add-line:vertical,"
                       "QScrollBar::sub-line:vertical{height:0;}")
            .arg(themeColor(ThemeRole::HoverFill).name(), QColor(muted).lighter(130).name()));
    // Left off because eventFilter sets the content's size; with it on, the area would size the
    // content too and override the gap before the bar.
    m_scroll->setWidgetResizable(false);
    m_scroll->setWidget(m_content);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    m_content->installEventFilter(this);
    // The bar rules name this area's own bar: unnamed, they reached every
    // list and scroll area inside the tool, whose bars belong to the
    // application's sheet.
    m_scroll->setObjectName(QStringLiteral("toolScroll"));
    // Qt keeps a scroll bar in a container widget inside the area, hence the QWidget between the
    // two in this selector. The rule QScrollArea > QWidget > QWidget reaches the content through
    // the viewport in the same way.
    const QString bar = QStringLiteral("QScrollArea#toolScroll > QWidget > QScrollBar");
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea{background:transparent;border:none;}QScrollArea > QWidget > QWidget{background:"
                       "transparent;}%2:vertical{background:transparent;width:9px;margin:2px 1px;}"
                       "%2::handle:vertical{background:%1;min-height:44px;border-radius:4px;}"
                       "%2::add-line:vertical,%2::sub-line:vertical{height:0;}"
                       "%2::add-page:vertical,%2::sub-page:vertical{background:transparent;}")
            .arg(QColor(muted).lighter(125).name(), bar));
    cardLayout->addWidget(m_scroll, 1);
}

ToolDialog::~ToolDialog() = default;

bool ToolDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The content is fitted to the viewport when that changes size, and again
    // when its own layout asks for more room (a label's text grew a line).
    const bool resized = m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize;
    const bool grown = watched == m_content && event->type() == QEvent::LayoutRequest;
    // The filter stays installed on the content after removeScrollArea; with m_scroll null this
    // test lets those events pass without a resize.
    if (m_scroll && m_content && m_scroll->widget() == m_content && (resized || grown)) {
        QWidget* viewport = m_scroll->viewport();
        // The height the content needs at a width: wrapping labels need
        // more the narrower the sheet is.
        const auto needAt = [this](int width) {
            QLayout* l = m_content->layout();
            if (!l)
                return m_content->sizeHint().height();
            // The larger of minimum and preferred height is the base, and the height for the given
            // width can only raise it. Without a layout, the content's own size hint has to do.
            int need = std::max(l->totalMinimumSize().height(), l->totalSizeHint().height());
            if (l->hasHeightForWidth() && width >= 1)
                need = std::max(need, l->totalHeightForWidth(width));
            return need;
        };
        if (viewport->width() >= 1) {
            // With the bar shown, content leaves a gap before it, so cards
            // and tables that reach the edge do not touch the handle.
            int width = viewport->width();
            int need = needAt(width);
            if (need > viewport->height()) {
                width = std::max(1, width - kScrollGap);
                // The narrower width can wrap text onto more lines, so the need is measured again.
                // For a viewport of 860 x 400 and a need of 500, the width becomes 854; if that
                // needs 520, the content is 854 x 520.
                need = std::max(need, needAt(width));
            }
            // Never less than the viewport, so short content fills the area and its layout can
            // spread over the full height.
            const int h = std::max(viewport->height(), need);
            if (h > 0)
                m_content->resize(width, h);
        }
        // The variable only has to exist; its value is not read. Widgets whose class name contains
        // Table are listed with height and y.
        if (qEnvironmentVariableIsSet(envswitch::kShowDebug)) {
            QString tables;
            const QList<QWidget*> descendants = m_content->findChildren<QWidget*>();
            for (QWidget* d : descendants) {
                if (QString::fromLatin1(d->metaObject()->className()).contains(QLatin1String("Table")))
                    tables += QStringLiteral(" table=%1@%2").arg(d->height()).arg(d->y());
            }
            util::trace("[tooldlg] vp=%dx%d content=%dx%d scroll=%d%s\n", viewport->width(),
                         viewport->height(), m_content->width(), m_content->height(),
                         m_scroll->verticalScrollBar()->maximum(), tables.toLocal8Bit().constData());
        }
    }
    // The event is passed on after the fitting, so the viewport and the content still handle it
    // themselves.
    return QDialog::eventFilter(watched, event);
}

// The three mouse handlers only call QWidget's, so pressing and dragging this frameless window
// does not move it.
void ToolDialog::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
}

void ToolDialog::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
}

void ToolDialog::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
}

void ToolDialog::paintEvent(QPaintEvent*)
{
    if (graphicsEffect())
        return;
    if (property("sheetMode").toBool()) {
        // A sheet's margin is meant to show the page it lies on. A window
        // that cannot be see-through (no compositor) would fill it with the
        // system's light palette instead, a bright frame in the dark theme.
        if (!testAttribute(Qt::WA_TranslucentBackground))
            QPainter(this).fillRect(rect(), windowBackgroundColor());
        return;
    }
    // Without margins the card fills the window and leaves no room for a shadow.
    if (!windowMarginsEnabled())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (themeDark)
        return;
    p.setPen(Qt::NoPen);
    // Filled shapes are laid over each other from the largest to the smallest, so the shade adds
    // up towards the card. n = 10 and 9 give alpha 0 and are skipped, n = 8 gives 2 and n = 1
    // gives 56. At n = 8 the shape reaches 4.8 pixels out at the sides, 2.8 at the top and 7.2 at
    // the bottom, so the shadow falls downwards within the 12 pixel margin.
    for (int n = 10; n >= 1; --n) {
        const double f = 1.0 - n / 10.0;
        const int alpha = int(f * 70 * f);
        if (alpha <= 1)
            continue;
        p.setBrush(QColor(0, 0, 0, alpha));
        p.drawRoundedRect(QRectF(12 - 0.6 * n, 12 - 0.35 * n, width() - 24 + 1.2 * n, height() - 24 + 1.25 * n),
                          12 + 0.6 * n, 12 + 0.35 * n);
    }
}

void ToolDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_scroll && m_content && qEnvironmentVariableIsSet(envswitch::kShowDebug)) {
        // -1 in the trace stands for content that has no layout.
        const int min = m_content->layout() ? m_content->layout()->totalMinimumSize().height() : -1;
        util::trace("[tooldlg] min=%d vp=%d content=%d scroll=%d\n", min, m_scroll->viewport()->height(),
                     m_content->height(), m_scroll->verticalScrollBar()->maximum());
    }
    Motion::showModalVeil(this);
    // Cleared before popIn and again in hideEvent, so a dialog that is shown a second time starts
    // from the same value as the first.
    setProperty("motionPopped", false);
    Motion::popIn(this, 10);
}

void ToolDialog::hideEvent(QHideEvent* event)
{
    // The counterpart of the call in showEvent; the veil would otherwise outlast the dialog.
    Motion::hideModalVeil(this);
    setProperty("motionPopped", false);
    QWidget::hideEvent(event);
}

void ToolDialog::removeScrollArea()
{
    // A second call ends here, because the first one set m_scroll to null.
    if (!m_scroll || !m_content || !m_scroll->parentWidget())
        return;
    auto* cardLayout = qobject_cast<QVBoxLayout*>(m_scroll->parentWidget()->layout());
    if (!cardLayout)
        return;
    // The position is read while the area is still in the layout, so the content can take the same
    // place with the same stretch of 1.
    int index = cardLayout->indexOf(m_scroll);
    // The area owns its widget and would delete it along with itself, so the content is taken out
    // before deleteLater is called.
    m_scroll->takeWidget();
    m_content->setParent(m_scroll->parentWidget());
    m_content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (index < 0)
        index = cardLayout->count();
    cardLayout->insertWidget(index, m_content, 1);
    cardLayout->removeWidget(m_scroll);
    m_scroll->hide();
    m_scroll->deleteLater();
    m_scroll = nullptr;
    // Changing a widget's parent hides it, so the content has to be shown again.
    m_content->show();
}
