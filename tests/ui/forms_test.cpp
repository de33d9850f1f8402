// Form windows, their rows and footer, and the self-closing notification, on real windows.
#include "ui/forms.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "gui_till_env.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using namespace kavoru::ui;

// An owner window at a known place and size, with a child widget inside it.
class FormsTest : public ::testing::Test {
protected:
    // Builds a top-level owner at the given geometry with a child at (10, 10) sized 50×50, then
    // waits until the owner is exposed so that positions and native window handles are real.
    void make_owner(QRect geometry) {
        owner_ = new QWidget;
        owner_->setGeometry(geometry);
        inner_ = new QWidget(owner_);
        inner_->setGeometry(10, 10, 50, 50);
        owner_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owner_));
    }
    // owner_ is a QPointer, so when a test has already deleted the owner, data() is null and
    // deleting it does nothing.
    ~FormsTest() override { delete owner_.data(); }

    // findChildren searches every level of descendants, so toasts opened from inner_ are found
    // too. The list is empty once the owner is gone.
    QList<QWidget*> toasts() const {
        QList<QWidget*> out;
        if (owner_)
            for (QWidget* w : owner_->findChildren<QWidget*>("toastWidget")) out.push_back(w);
        return out;
    }

    QPointer<QWidget> owner_;
    QWidget* inner_ = nullptr;
};

// One form placement: the owner's geometry, the form's size, and the expected form position
// relative to the owner.
struct PlacementCase {
    const char* name;
    QRect owner;
    QSize form;
    QPoint offset;  // from the owner's inner top-left corner
};

class FormPlacement : public FormsTest, public ::testing::WithParamInterface<PlacementCase> {};

// The form is opened from inner_, yet the expected position is measured from the owner's top-level
// client origin, mapped to screen coordinates.
TEST_P(FormPlacement, CentredOverTheOwnerOneThirdDown) {
    const PlacementCase& c = GetParam();
    make_owner(c.owner);
    // Opened from a widget inside the owner: placement is over its top-level window.
    Form form = open_form(inner_, "Edit Product", "", c.form.width(), c.form.height());
    form.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.window));
    EXPECT_EQ(form.window->pos(), owner_->mapToGlobal(QPoint(0, 0)) + c.offset);
    EXPECT_EQ(form.window->size(), c.form);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FormPlacement,
    ::testing::Values(
        // (1200-480)/2 = 360, (900-560)/3 = 113
        PlacementCase{"DefaultSizeOverALargeOwner", {40, 30, 1200, 900}, {480, 560}, {360, 113}},
        // (301-480)/2 = -89.5 -> -90, (300-560)/3 = -86.7 -> -87: rounded down, above and left
        PlacementCase{"OwnerSmallerThanTheForm", {500, 400, 301, 300}, {480, 560}, {-90, -87}},
        PlacementCase{"OddRemainders", {20, 20, 801, 602}, {400, 300}, {200, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// Opened without a size, a form is 480×560. Its widget parent is inner_, but its native transient
// parent is the owner's window.
TEST_F(FormsTest, FormIsAFixedSizeTransientOfTheOwnerWithItsTitle) {
    make_owner({100, 100, 900, 700});
    Form form = open_form(inner_, "Add Supplier", "Who you buy from");
    form.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.window));

    EXPECT_TRUE(form.window->isWindow());
    EXPECT_EQ(form.window->parentWidget(), inner_);
    EXPECT_EQ(form.window->windowTitle(), "Add Supplier");
    EXPECT_EQ(form.window->size(), QSize(480, 560));
    // Equal minimum and maximum sizes mean the user cannot resize the form.
    EXPECT_EQ(form.window->minimumSize(), form.window->maximumSize());
    ASSERT_NE(form.window->windowHandle(), nullptr);
    EXPECT_EQ(form.window->windowHandle()->transientParent(), owner_->windowHandle());
    EXPECT_FALSE(form.window->isModal());

    auto* title = form.window->findChild<QLabel*>("titleLabel");
    auto* subtitle = form.window->findChild<QLabel*>("subtitleLabel");
    ASSERT_TRUE(title && subtitle);
    EXPECT_EQ(title->text(), "Add Supplier");
    EXPECT_EQ(subtitle->text(), "Who you buy from");

    // Destroyed with its owner.
    QPointer<QWidget> window = form.window;
    // Deleted through data() so the fixture's QPointer clears. The form is a child of inner_,
    // which is a child of the owner, so Qt's parent ownership takes the form down too.
    delete owner_.data();
    EXPECT_TRUE(window.isNull());
}

// A form opened with no subtitle must keep a header band as tall as one that has a subtitle.
TEST_F(FormsTest, EmptySubtitleKeepsTheHeaderBandHeight) {
    make_owner({0, 0, 1000, 800});
    Form with = open_form(owner_, "Restock", "Add units to stock");
    Form without = open_form(owner_, "Restock");
    with.window->show();
    without.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(without.window));
    auto* band_with = with.window->findChild<QFrame*>("headerFrame");
    auto* band_without = without.window->findChild<QFrame*>("headerFrame");
    ASSERT_TRUE(band_with && band_without);
    EXPECT_EQ(band_without->height(), band_with->height());
    // A positive height rules out both bands collapsing to zero and comparing equal.
    EXPECT_GT(band_without->height(), 0);
}

// labeled(body, r, …) uses grid rows 2r and 2r+1. The label sits at (2r, 0), the field at (2r, 1)
// and the hint at (2r+1, 1). So row 0 fills grid rows 0 and 1, and row 3 fills grid rows 6 and 7.
TEST_F(FormsTest, LabeledRowsUseTwoGridRowsEach) {
    make_owner({0, 0, 1000, 800});
    Form form = open_form(owner_, "Product");
    auto* name = labeled(form.body, 0, "Name", new QLineEdit(form.body), "As printed on the receipt");
    auto* price = labeled(form.body, 3, "Price", new QLineEdit(form.body));
    form.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.window));

    QGridLayout* grid = form_grid(form.body);
    ASSERT_NE(grid, nullptr);
    // itemAtPosition gives null for an empty cell, which this helper turns into a null widget.
    auto widget_at = [&](int row, int column) -> QWidget* {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        return item ? item->widget() : nullptr;
    };
    auto label_at = [&](int row, int column) { return qobject_cast<QLabel*>(widget_at(row, column)); };

    ASSERT_NE(label_at(0, 0), nullptr);
    EXPECT_EQ(label_at(0, 0)->text(), "Name");
    EXPECT_EQ(label_at(0, 0)->font().pointSize(), 10);
    ASSERT_NE(label_at(1, 1), nullptr);
    EXPECT_EQ(label_at(1, 1)->text(), "As printed on the receipt");
    EXPECT_EQ(label_at(1, 1)->font().pointSize(), 8);
    EXPECT_EQ(label_at(1, 1)->property("kvRole").toString(), "secondary");

    ASSERT_NE(label_at(6, 0), nullptr);
    EXPECT_EQ(label_at(6, 0)->text(), "Price");
    // The cell holds either the price field itself or a widget that contains it, which is why
    // isAncestorOf is used instead of an identity check.
    EXPECT_TRUE(widget_at(6, 1) && widget_at(6, 1)->isAncestorOf(price));
    EXPECT_EQ(widget_at(7, 1), nullptr);  // no hint: the row stays empty

    // The field column takes the spare width: fields are wider than their labels' column.
    EXPECT_GT(name->width(), label_at(0, 0)->width());
    // Equal widths show that both fields stretch across the same column.
    EXPECT_EQ(name->width(), price->width());
}

// add_to_bar fills the bar from the right. The first button added is rightmost with 22 px of
// padding, and each later button sits 8 px to the left of the one before it.
TEST_F(FormsTest, ButtonBarTakesButtonsFromTheRight) {
    make_owner({0, 0, 1000, 800});
    Form form = open_form(owner_, "Supplier");
    QFrame* bar = button_bar(form.window);
    auto* save = new QPushButton("Save", bar);
    auto* cancel = new QPushButton("Cancel", bar);
    add_to_bar(bar, save);
    add_to_bar(bar, cancel);
    form.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.window));

    EXPECT_EQ(bar->geometry().bottom(), form.window->height() - 1);  // along the bottom edge
    EXPECT_EQ(bar->width(), form.window->width());
    // geometry().right() is left + width − 1, so the −1 turns the 22 px padding into a coordinate.
    EXPECT_EQ(save->geometry().right(), bar->width() - 22 - 1);
    // Cancel's right edge plus the 8 px gap plus one equals Save's left edge.
    EXPECT_EQ(cancel->geometry().right() + 8 + 1, save->geometry().left());
}

// A 300 ms toast opened from inner_. It is still placed against the owner's top-level window, 30
// px in from the bottom-right corner.
TEST_F(FormsTest, ToastSitsThirtyPixelsInFromTheBottomRightAndCloses) {
    make_owner({60, 40, 1024, 768});
    show_toast(inner_, "Product saved", theme::Role::Success, 300);

    ASSERT_EQ(toasts().size(), 1);
    QWidget* toast = toasts().front();
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(toast->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(toast->windowFlags() & Qt::WindowStaysOnTopHint);
    auto* label = toast->findChild<QLabel*>("toastLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Product saved");
    EXPECT_EQ(label->property("kvRole").toString(), "success");

    const QRect owner = owner_->frameGeometry();
    const QRect g = toast->geometry();
    // The owner's frame origin plus its client width and height, minus 30, gives the toast's far
    // corner. The −1 of right() is avoided by using x + width.
    EXPECT_EQ(g.x() + g.width(), owner.x() + owner_->width() - 30);
    EXPECT_EQ(g.y() + g.height(), owner.y() + owner_->height() - 30);
    // The toast takes exactly its size hint.
    EXPECT_EQ(g.size(), toast->sizeHint());

    QPointer<QWidget> watched = toast;
    // The QPointer becomes null only when the toast is destroyed, not merely hidden. The 5 s wait
    // is well beyond the 300 ms duration.
    EXPECT_TRUE(wait_until([&] { return watched.isNull(); }, 5000));
}

TEST_F(FormsTest, DefaultToastLastsItsDurationAndTwoToastsAreSeparate) {
    make_owner({0, 0, 900, 600});
    // Default role and duration. The second toast uses the Warning role.
    show_toast(owner_, "First");
    show_toast(owner_, "Second", theme::Role::Warning);
    ASSERT_EQ(toasts().size(), 2);
    QPointer<QWidget> first = toasts().at(0);
    QPointer<QWidget> second = toasts().at(1);
    // Both toasts share the same bottom-right corner, so they overlap instead of stacking.
    EXPECT_EQ(first->geometry().bottomRight(), second->geometry().bottomRight());
    EXPECT_EQ(second->findChild<QLabel*>("toastLabel")->property("kvRole").toString(), "warning");

    // Still there a moment later; gone once the default 2.5 s have passed.
    QTest::qWait(300);
    // Still alive 300 ms in, so the default duration has not passed yet.
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(wait_until([&] { return first.isNull() && second.isNull(); }, 8000));
}

}  // namespace
}  // namespace kavoru
