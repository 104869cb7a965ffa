// The kits under Qt's offscreen platform: threads, message delivery, what the user does as
// messages, and the application's end.
#include <atomic>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <QActionGroup>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "DemoWindow.h"
#include "Support.h"
#include "app/Application.h"
#include "app/Messenger.h"
#include "interface/Alert.h"
#include "interface/Peer.h"

namespace {

struct Received {
    uint32 what;
    int32 value;
    std::thread::id thread;
    BMessage message;
};

// Everything its window, its view and the view's children get ends up in one list.
class Recorder {
public:
    void Add(BMessage* message) {
        int32 value = -1;
        message->FindInt32("n", &value);
        if (value < 0) message->FindInt32("be:value", &value);
        std::lock_guard lock(mutex_);
        list_.push_back({message->what, value, std::this_thread::get_id(), *message});
    }

    std::vector<Received> List() const {
        std::lock_guard lock(mutex_);
        return list_;
    }

    size_t Count(uint32 what) const {
        std::lock_guard lock(mutex_);
        return std::count_if(list_.begin(), list_.end(), [&](const Received& r) { return r.what == what; });
    }

    bool WaitForCount(uint32 what, size_t count) const {
        return WaitFor([&] { return Count(what) >= count; });
    }

    Received Last(uint32 what) const {
        std::lock_guard lock(mutex_);
        for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
            if (it->what == what) return *it;
        }
        return {};
    }

private:
    mutable std::mutex mutex_;
    std::vector<Received> list_;
};

class RecordingView : public demo::DemoView {
public:
    RecordingView(BRect frame, Recorder* recorder) : DemoView(frame), recorder_(recorder) {}
    void MessageReceived(BMessage* message) override { recorder_->Add(message); }

    void MouseDown(BPoint where) override {
        BMessage down(*Window()->CurrentMessage());
        down.what = 'mdwn';
        down.AddInt32("x", int32(where.x));
        down.AddInt32("y", int32(where.y));
        recorder_->Add(&down);
    }

private:
    Recorder* recorder_;
};

class RecordingWindow : public BWindow {
public:
    RecordingWindow(Recorder* recorder, std::atomic<bool>* mayQuit)
        : BWindow(demo::kFrame, "Recorder", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
          recorder_(recorder),
          mayQuit_(mayQuit) {
        view_ = new RecordingView(Bounds(), recorder);
        AddChild(view_);
    }

    void MessageReceived(BMessage* message) override { recorder_->Add(message); }

    void FrameMoved(BPoint where) override {
        BMessage moved('move');
        moved.AddInt32("x", int32(where.x));
        moved.AddInt32("y", int32(where.y));
        recorder_->Add(&moved);
    }

    bool QuitRequested() override {
        // Read before the request is recorded: the test changes the answer
        // as soon as it sees the record.
        const bool mayQuit = *mayQuit_;
        BMessage asked('quit');
        recorder_->Add(&asked);
        if (mayQuit) be_app_messenger.SendMessage(B_QUIT_REQUESTED);
        return mayQuit;
    }

    RecordingView* view_;

private:
    Recorder* recorder_;
    std::atomic<bool>* mayQuit_;
};

class Kits : public testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<BApplication>("application/x-vnd.glyfto-test");
        window_ = new RecordingWindow(&recorder_, &mayQuit_);
        window_->Show();
    }

    void TearDown() override { app_.reset(); }

    // Runs the call in the window's thread, with the window locked, and waits for it.
    template <class Call>
    void InWindow(Call call) {
        ASSERT_TRUE(window_->Lock());
        call();
        window_->Unlock();
    }

    void Drop(QWidget* widget, QMimeData* data) {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        // A file manager proposes a move; the view takes a copy, so the source keeps its file.
        const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;
        QDragEnterEvent enter(at.toPoint(), offered, data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(widget, &enter);
        ASSERT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(at, offered, data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(widget, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    }

    Recorder recorder_;
    std::atomic<bool> mayQuit_ = true;
    std::unique_ptr<BApplication> app_;
    RecordingWindow* window_ = nullptr;
};

TEST_F(Kits, HandlersRunInTheWindowThreadAndMessagesKeepTheirOrder) {
    const BMessenger toView(window_->view_);
    const BMessenger toWindow(window_);
    std::thread other([&] {
        for (int32 i = 0; i < 100; i++) {
            BMessage message('othr');
            message.AddInt32("n", i);
            toWindow.SendMessage(&message);
        }
    });
    for (int32 i = 0; i < 100; i++) {
        BMessage message('main');
        message.AddInt32("n", i);
        toView.SendMessage(&message);
    }
    other.join();
    ASSERT_TRUE(recorder_.WaitForCount('main', 100));
    ASSERT_TRUE(recorder_.WaitForCount('othr', 100));

    std::thread::id windowThread = recorder_.List().front().thread;
    EXPECT_NE(windowThread, std::this_thread::get_id());
    EXPECT_NE(windowThread, other.get_id());
    int32 nextMain = 0;
    int32 nextOther = 0;
    for (const Received& r : recorder_.List()) {
        EXPECT_EQ(r.thread, windowThread);
        if (r.what == 'main') {
            EXPECT_EQ(r.value, nextMain++);
        } else if (r.what == 'othr') {
            EXPECT_EQ(r.value, nextOther++);
        }
    }
}

// A handler that is busy holds the window's lock: Lock elsewhere returns only after it. The
// handler goes on once another thread waits for the lock.
class SlowWindow : public BWindow {
public:
    SlowWindow() : BWindow(BRect(0, 0, 50, 50), "Slow", B_TITLED_WINDOW, 0) {}

    void MessageReceived(BMessage*) override {
        inside.set_value();
        sawWaiter = WaitFor([this] { return CountLockRequests() > 0; });
        finished = true;
    }

    std::promise<void> inside;
    std::atomic<bool> sawWaiter{false};
    std::atomic<bool> finished{false};
};

TEST_F(Kits, LockWaitsWhileAHandlerRuns) {
    auto* slow = new SlowWindow;
    std::future<void> inside = slow->inside.get_future();
    slow->Show();
    slow->PostMessage('slow');
    inside.wait();
    ASSERT_TRUE(slow->Lock());
    EXPECT_TRUE(slow->sawWaiter);
    EXPECT_TRUE(slow->finished);
    slow->Quit();
}

// A handler that waits on the GUI thread (as an alert does) while the GUI thread waits
// for the window's lock: the GUI thread goes on handling events, so both get on.
class WaitsOnGuiWindow : public BWindow {
public:
    WaitsOnGuiWindow() : BWindow(BRect(0, 0, 50, 50), "Waits", B_TITLED_WINDOW, 0) {}

    void MessageReceived(BMessage*) override {
        inside.set_value();
        sawWaiter = WaitFor([this] { return CountLockRequests() > 0; });
        glyfto::kit::RunInGuiAndWait([this] { answeredInGui = glyfto::kit::IsGuiThread(); });
        finished = true;
    }

    std::promise<void> inside;
    std::atomic<bool> sawWaiter{false};
    std::atomic<bool> answeredInGui{false};
    std::atomic<bool> finished{false};
};

TEST_F(Kits, NestedLockHoldsTheWindowUntilTheLastUnlock) {
    ASSERT_TRUE(window_->Lock());
    ASSERT_TRUE(window_->Lock());
    window_->PostMessage('nest');
    std::atomic<bool> otherLocked{false};
    std::thread other([&] {
        if (window_->Lock()) {
            otherLocked = true;
            window_->Unlock();
        }
    });
    // The other thread and the window's own, which has a message to handle.
    EXPECT_TRUE(WaitFor([&] { return window_->CountLockRequests() == 2; }));
    window_->Unlock();
    EXPECT_TRUE(window_->IsLocked());
    EXPECT_FALSE(otherLocked);
    EXPECT_EQ(recorder_.Count('nest'), 0u);
    window_->Unlock();
    other.join();
    EXPECT_TRUE(otherLocked);
    EXPECT_TRUE(recorder_.WaitForCount('nest', 1));
}

TEST_F(Kits, GuiThreadWaitingForALockStillAnswersTheWindowThread) {
    auto* window = new WaitsOnGuiWindow;
    std::future<void> inside = window->inside.get_future();
    window->Show();
    window->PostMessage('wait');
    inside.wait();
    ASSERT_TRUE(glyfto::kit::IsGuiThread());
    ASSERT_TRUE(window->Lock());
    EXPECT_TRUE(window->sawWaiter);
    EXPECT_TRUE(window->finished);
    EXPECT_TRUE(window->answeredInGui);
    window->Quit();
}

// A call queued from a window thread lets go of what it holds in the GUI thread, once it
// has run: what it holds (a peer, perhaps the last hold on it) must not be freed by the
// thread that queued it, after the GUI thread used it, through an order that only Qt knows.
// The queuing thread shares the GUI thread's processor: woken by the queuing, the GUI thread
// often takes the processor at once and runs the call while the queuing thread is still
// inside Qt.
TEST_F(Kits, QueuedCallsLetGoOfWhatTheyHoldInTheGuiThread) {
    struct Counts {
        std::atomic<int> ran{0};
        std::atomic<int> letGoInGuiAfterRunning{0};
        std::atomic<int> letGoOtherwise{0};
    };
    struct Held {
        explicit Held(Counts* counts) : counts(counts) {}
        ~Held() {
            if (ran && glyfto::kit::IsGuiThread()) ++counts->letGoInGuiAfterRunning;
            else ++counts->letGoOtherwise;
        }
        Counts* counts;
        bool ran = false;  // touched in the GUI thread only
    };
    constexpr int kCalls = 2000;
    Counts counts;
    cpu_set_t before;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    std::thread poster([&] {
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        for (int i = 0; i < kCalls; i++) {
            auto held = std::make_shared<Held>(&counts);
            glyfto::kit::RunInGui([held = std::move(held)] {
                held->ran = true;
                ++held->counts->ran;
            });
        }
    });
    EXPECT_TRUE(WaitFor([&] { return counts.letGoInGuiAfterRunning + counts.letGoOtherwise == kCalls; }));
    poster.join();
    pthread_setaffinity_np(pthread_self(), sizeof before, &before);
    EXPECT_EQ(counts.ran, kCalls);
    EXPECT_EQ(counts.letGoInGuiAfterRunning, kCalls);
}

TEST_F(Kits, DroppedFilesArriveAsOneSimpleDataWithAllRefsInOrder) {
    // On the view itself, and on a string view inside the box, whose handlers pass it up.
    for (const char* target : {"DemoView", "Label"}) {
        SCOPED_TRACE(target);
        const size_t before = recorder_.Count(B_SIMPLE_DATA);
        QWidget* widget = FindWidget(target);
        ASSERT_NE(widget, nullptr);
        auto* data = new QMimeData;
        data->setData("text/uri-list", "# a comment\r\nfile:///tmp/one.txt\r\nhttp://example.org/x\r\n"
                                       "file:///tmp/two%20words.txt\r\n");
        Drop(widget, data);
        delete data;
        ASSERT_TRUE(recorder_.WaitForCount(B_SIMPLE_DATA, before + 1));
        const Received drop = recorder_.Last(B_SIMPLE_DATA);
        EXPECT_NE(drop.thread, std::this_thread::get_id());
        entry_ref ref;
        ASSERT_EQ(drop.message.FindRef("refs", 0, &ref), B_OK);
        EXPECT_EQ(ref.path, "/tmp/one.txt");
        ASSERT_EQ(drop.message.FindRef("refs", 1, &ref), B_OK);
        EXPECT_EQ(ref.path, "/tmp/two words.txt");
        EXPECT_NE(drop.message.FindRef("refs", 2, &ref), B_OK);
    }
    EXPECT_EQ(recorder_.Count(B_SIMPLE_DATA), 2u);
}

TEST_F(Kits, DroppedLinkWithoutFilesArrivesAsSimpleDataWithItsAddress) {
    QWidget* widget = FindWidget("DemoView");
    ASSERT_NE(widget, nullptr);
    auto* data = new QMimeData;
    data->setData("text/uri-list", "# a comment\r\nhttps://example.org/notes.txt\r\n");
    Drop(widget, data);
    delete data;
    ASSERT_TRUE(recorder_.WaitForCount(B_SIMPLE_DATA, 1));
    const Received drop = recorder_.Last(B_SIMPLE_DATA);
    entry_ref ref;
    EXPECT_NE(drop.message.FindRef("refs", 0, &ref), B_OK);
    const char* url = nullptr;
    ASSERT_EQ(drop.message.FindString("be:url", 0, &url), B_OK);
    EXPECT_STREQ(url, "https://example.org/notes.txt");
    EXPECT_NE(drop.message.FindString("be:url", 1, &url), B_OK);
}

TEST_F(Kits, MouseDownOnAChildThatLeavesItGoesUpToItsViewWithTheButtons) {
    // The label lies in the box, which lies in the view: the view gets the press in its own
    // coordinates.
    QWidget* label = FindWidget("Label");
    ASSERT_NE(label, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 5), label->mapToGlobal(QPointF(10, 5)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(label, &press);
    ASSERT_TRUE(recorder_.WaitForCount('mdwn', 1));
    const Received down = recorder_.Last('mdwn');
    int32 x = 0, y = 0, buttons = 0;
    down.message.FindInt32("x", &x);
    down.message.FindInt32("y", &y);
    down.message.FindInt32("buttons", &buttons);
    EXPECT_EQ(x, 3 + 8 + 10);
    EXPECT_EQ(y, 3 + 3 + 5);
    EXPECT_EQ(buttons, int32(B_SECONDARY_MOUSE_BUTTON));
    InWindow([&] { EXPECT_EQ(window_->view_->ConvertToScreen(BPoint(x, y)), BPoint(30 + x, 50 + y)); });
}

TEST_F(Kits, DraggedColourArrivesAsPasteWithRgbColor) {
    QWidget* widget = FindWidget("DemoView");
    ASSERT_NE(widget, nullptr);
    auto* data = new QMimeData;
    data->setColorData(QColor(10, 20, 30, 40));
    Drop(widget, data);
    delete data;
    ASSERT_TRUE(recorder_.WaitForCount(B_PASTE, 1));
    const void* color = nullptr;
    ssize_t size = 0;
    const Received paste = recorder_.Last(B_PASTE);
    ASSERT_EQ(paste.message.FindData("RGBColor", B_RGB_COLOR_TYPE, &color, &size), B_OK);
    ASSERT_EQ(size, 4);
    EXPECT_EQ(*static_cast<const rgb_color*>(color), (rgb_color{10, 20, 30, 40}));
}

TEST_F(Kits, ChoosingAMenuItemMarksItAloneAndSendsItsMessage) {
    QWidget* field = FindWidget("Field");
    ASSERT_NE(field, nullptr);
    auto* button = field->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(WaitFor([&] { return button->text() == "To HTML" && button->menu(); }));
    std::function<QAction*(QMenu*, const char*)> find = [&](QMenu* menu, const char* label) {
        for (QAction* a : menu->actions()) {
            QAction* found = a->menu() ? find(a->menu(), label) : a->text() == label ? a : nullptr;
            if (found) return found;
        }
        return static_cast<QAction*>(nullptr);
    };
    auto action = [&](const char* label) { return find(button->menu(), label); };
    ASSERT_NE(action("8"), nullptr);
    action("8")->trigger();
    ASSERT_TRUE(recorder_.WaitForCount('tabx' + 8, 1));
    BMenu* tabs = nullptr;
    InWindow([&] {
        BMenuField* field = static_cast<BMenuField*>(window_->view_->ChildAt(1));
        tabs = field->Menu()->FindItem('tabx')->Menu();
        EXPECT_TRUE(tabs->FindItem('tabx' + 8)->IsMarked());
        EXPECT_FALSE(tabs->FindItem('tabx')->IsMarked());
        // The submenu's choice leaves the mark of the top menu alone.
        EXPECT_TRUE(field->Menu()->FindItem('modb')->IsMarked());
    });
    EXPECT_TRUE(WaitFor([&] { return action("8") && action("8")->isChecked() && !action("No")->isChecked(); }));
    // Radio menus show radio marks: their actions form one exclusive group.
    ASSERT_NE(action("8")->actionGroup(), nullptr);
    EXPECT_TRUE(action("8")->actionGroup()->isExclusive());
    EXPECT_EQ(action("8")->actionGroup(), action("No")->actionGroup());

    action("To UTF-8")->trigger();
    ASSERT_TRUE(recorder_.WaitForCount('moda', 1));
    EXPECT_TRUE(WaitFor([&] { return button->text() == "To UTF-8"; }));
    // Choosing the marked item again keeps it marked.
    action("To UTF-8")->trigger();
    ASSERT_TRUE(recorder_.WaitForCount('moda', 2));
    EXPECT_TRUE(WaitFor([&] { return action("To UTF-8")->isChecked(); }));
}

TEST_F(Kits, CheckBoxClickSendsItsMessageWithTheNewValue) {
    auto* box = FindWidget<QCheckBox>("Check");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(WaitFor([&] { return box->isChecked(); }));
    box->click();
    ASSERT_TRUE(recorder_.WaitForCount('rab1', 1));
    EXPECT_EQ(recorder_.Last('rab1').value, 0);
    box->click();
    ASSERT_TRUE(recorder_.WaitForCount('rab1', 2));
    EXPECT_EQ(recorder_.Last('rab1').value, 1);
    InWindow([&] { EXPECT_EQ(static_cast<BCheckBox*>(window_->view_->ChildAt(2))->Value(), 1); });
}

TEST_F(Kits, WidgetsShowWhatTheWindowThreadSets) {
    auto* label = FindWidget<QLabel>("Label");
    auto* bar = FindWidget("Progress") ? FindWidget("Progress")->findChild<QProgressBar*>() : nullptr;
    auto* check = FindWidget<QCheckBox>("Check");
    auto* button = FindWidget("Field") ? FindWidget("Field")->findChild<QPushButton*>() : nullptr;
    ASSERT_TRUE(label && bar && check && button);
    EXPECT_TRUE(WaitFor([&] { return bar->value() == bar->maximum() / 2; }));

    InWindow([&] {
        BView* view = window_->view_;
        auto* box = view->ChildAt(0);
        static_cast<BStringView*>(box->ChildAt(1))->SetText("File : other.txt");
        auto* status = static_cast<BStatusBar*>(box->ChildAt(0));
        status->Reset();
        status->SetTo(status->MaxValue() / 4);
        static_cast<BCheckBox*>(view->ChildAt(2))->SetValue(0);
        static_cast<BMenuField*>(view->ChildAt(1))->Menu()->FindItem('moda')->SetMarked(true);
    });
    EXPECT_TRUE(WaitFor([&] { return label->text() == "File : other.txt"; }));
    EXPECT_TRUE(WaitFor([&] { return bar->value() == bar->maximum() / 4; }));
    EXPECT_TRUE(WaitFor([&] { return !check->isChecked(); }));
    EXPECT_TRUE(WaitFor([&] { return button->text() == "To UTF-8"; }));

    InWindow([&] { static_cast<BStatusBar*>(window_->view_->ChildAt(0)->ChildAt(0))->Reset(); });
    EXPECT_TRUE(WaitFor([&] { return bar->value() == 0; }));
}

TEST_F(Kits, MovingTheWindowCallsFrameMovedWithTheNewCorner) {
    QWidget* window = FindWidget("Recorder");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(window->geometry(), QRect(30, 50, 461, 99));
    window->setGeometry(200, 300, 461, 99);
    ASSERT_TRUE(recorder_.WaitForCount('move', 1));
    const Received moved = recorder_.Last('move');
    int32 x = 0, y = 0;
    moved.message.FindInt32("x", &x);
    moved.message.FindInt32("y", &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 300);
    EXPECT_NE(moved.thread, std::this_thread::get_id());
    InWindow([&] { EXPECT_EQ(window_->Frame(), BRect(200, 300, 660, 398)); });
    EXPECT_EQ(recorder_.Count('move'), 1u);
}

TEST_F(Kits, CloseAsksQuitRequestedInTheWindowThreadThenRunReturns) {
    QWidget* window = FindWidget("Recorder");
    ASSERT_NE(window, nullptr);
    mayQuit_ = false;
    window->close();
    ASSERT_TRUE(recorder_.WaitForCount('quit', 1));
    EXPECT_NE(recorder_.Last('quit').thread, std::this_thread::get_id());
    EXPECT_TRUE(window->isVisible());

    mayQuit_ = true;
    QTimer::singleShot(0, window, [window] { window->close(); });
    app_->Run();
    EXPECT_EQ(recorder_.Count('quit'), 2u);
    // The window has ended, and its widget goes with it.
    EXPECT_TRUE(WaitFor([] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "Recorder") return false;
        }
        return true;
    }));
}

// Counts the 'ping' messages it handles: a ping handled shows that what was queued before
// it in the same looper has been handled too.
class Pinged : public BHandler {
public:
    void MessageReceived(BMessage* message) override {
        if (message->what == 'ping') ++pings;
    }

    std::atomic<int> pings{0};
};

// Says no to the first quit request only.
class RefusesOnceWindow : public BWindow {
public:
    RefusesOnceWindow() : BWindow(BRect(0, 0, 50, 50), "RefusesOnce", B_TITLED_WINDOW, 0) {}

    bool QuitRequested() override { return ++asked > 1; }

    std::atomic<int> asked{0};
};

TEST_F(Kits, WindowThatRefusedToQuitQuitsWhenAskedAgain) {
    // Asked again at once, while the refusal may still be on its way, and after it.
    for (bool waitForRefusal : {false, true}) {
        SCOPED_TRACE(waitForRefusal);
        if (app_ == nullptr) SetUp();
        ASSERT_TRUE(window_->Lock());
        window_->Quit();
        auto* window = new RefusesOnceWindow;
        window->Show();
        Pinged inWindow;
        ASSERT_TRUE(window->Lock());
        window->AddHandler(&inWindow);
        window->Unlock();
        Pinged inApplication;
        app_->AddHandler(&inApplication);
        bool timedOut = false;
        QObject guard;
        QTimer::singleShot(0, &guard, [&] {
            be_app_messenger.SendMessage(B_QUIT_REQUESTED);
            if (waitForRefusal) {
                EXPECT_TRUE(WaitFor([&] { return window->asked == 1; }));
                // One refusal, and the application goes on without asking again: the window
                // sent its refusal before it handles a first ping, the application has handled
                // the refusal once it handles its ping, and whatever it did about it has reached
                // the window once the window handles a second one.
                const BMessenger toWindow(&inWindow);
                toWindow.SendMessage('ping');
                EXPECT_TRUE(WaitFor([&] { return inWindow.pings == 1; }));
                BMessenger(&inApplication).SendMessage('ping');
                EXPECT_TRUE(WaitFor([&] { return inApplication.pings == 1; }));
                toWindow.SendMessage('ping');
                EXPECT_TRUE(WaitFor([&] { return inWindow.pings == 2; }));
                EXPECT_EQ(window->asked, 1);
            }
            be_app_messenger.SendMessage(B_QUIT_REQUESTED);
        });
        QTimer::singleShot(120000, &guard, [&] {
            timedOut = true;
            app_->Quit();
        });
        app_->Run();
        EXPECT_FALSE(timedOut);
        app_.reset();
    }
}

// A looper posts only to its own handlers: a message for a handler of another
// looper is refused and reaches neither. The pings after it show that nothing
// was queued in its place: each looper handles its messages in order.
TEST_F(Kits, APostToAHandlerOfAnotherLooperIsRefusedAndNotDelivered) {
    // Ends the application's loop once its ping has been handled there.
    class PingedThenQuits : public Pinged {
    public:
        explicit PingedThenQuits(BApplication* app) : app_(app) {}
        void MessageReceived(BMessage* message) override {
            Pinged::MessageReceived(message);
            if (message->what == 'ping') app_->Quit();
        }

    private:
        BApplication* app_;
    };
    Pinged inWindow;
    PingedThenQuits inApplication(app_.get());
    InWindow([&] { window_->AddHandler(&inWindow); });
    app_->AddHandler(&inApplication);
    BMessage ping('ping');
    EXPECT_EQ(window_->PostMessage(&ping, &inApplication), B_BAD_HANDLER);
    EXPECT_EQ(app_->PostMessage(&ping, &inWindow), B_BAD_HANDLER);
    EXPECT_EQ(window_->PostMessage(&ping, &inWindow), B_OK);
    EXPECT_TRUE(WaitFor([&] { return inWindow.pings == 1; }));
    EXPECT_EQ(app_->PostMessage(&ping, &inApplication), B_OK);
    bool timedOut = false;
    QObject guard;
    QTimer::singleShot(120000, &guard, [&] {
        timedOut = true;
        app_->Quit();
    });
    app_->Run();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(inApplication.pings, 1);
    EXPECT_EQ(inWindow.pings, 1);
    InWindow([&] { window_->RemoveHandler(&inWindow); });
    app_->RemoveHandler(&inApplication);
}

TEST_F(Kits, WindowTypeLookAndFlagsBecomeQtWindowFlags) {
    QWidget* titled = FindWidget("Recorder");
    ASSERT_NE(titled, nullptr);
    ASSERT_TRUE(WaitFor([&] { return titled->isVisible(); }));
    EXPECT_FALSE(titled->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(titled->windowFlags() & Qt::WindowTitleHint);
    EXPECT_TRUE(titled->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(titled->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(titled->minimumSize(), titled->maximumSize());

    // A modal window with the bordered look, built, changed and quit from a thread of its
    // own while the main thread serves the GUI.
    std::atomic<int> step{0};
    BWindow* modal = nullptr;
    BStringView* name = nullptr;
    std::thread worker([&] {
        modal = new BWindow(BRect(100, 15, 300, 39), "GLY-Addon", B_MODAL_WINDOW, 0x20000002);
        modal->SetLook(B_BORDERED_WINDOW_LOOK);
        auto* box = new BBox(BRect(-1, -1, 201, 25), "backview", B_FOLLOW_NONE, B_WILL_DRAW);
        name = new BStringView(BRect(5, 12, 190, 24), "BSV", "GLY-Addon", B_FOLLOW_NONE);
        box->AddChild(name);
        modal->AddChild(box);
        modal->Show();
        modal->Lock();
        name->SetText("one.txt");
        modal->Unlock();
        step = 1;
        while (step != 2) std::this_thread::yield();
        modal->Lock();
        modal->Quit();
        step = 3;
    });
    QWidget* window = nullptr;
    EXPECT_TRUE(WaitFor([&] {
        window = FindWidget("GLY-Addon");
        return step == 1 && window && window->isVisible();
    }));
    if (window != nullptr) {
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(window->geometry(), QRect(99, 14, 203, 27)) << "content plus a thin border";
        auto* label = window->findChild<QLabel*>("BSV");
        EXPECT_TRUE(label && WaitFor([&] { return label->text() == "one.txt"; }));
    }
    step = 2;
    EXPECT_TRUE(WaitFor([&] { return step == 3; }));
    worker.join();
    EXPECT_TRUE(WaitFor([] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "GLY-Addon") return false;
        }
        return true;
    }));
}

TEST_F(Kits, AlertGoAnswersAtOnceWithoutADesktopFromAnyThread) {
    ASSERT_FALSE(glyfto::kit::HasDesktop());
    auto go = [] {
        BAlert* alert =
            new BAlert("Autsch", "Glyfto (Rev:0.82)InfoBox", " Autch ", "Two", nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
        alert->SetShortcut(0, B_ENTER);
        return alert->Go();
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(go(), 0);
    int32 fromThread = -2;
    std::thread([&] { fromThread = go(); }).join();
    EXPECT_EQ(fromThread, 0);
    std::atomic<int32> fromWindow{-2};
    class AlertWindow : public BWindow {
    public:
        AlertWindow(std::function<int32()> go, std::atomic<int32>* result)
            : BWindow(BRect(0, 0, 10, 10), "Alerting", B_TITLED_WINDOW, 0), go_(go), result_(result) {}
        void MessageReceived(BMessage*) override { *result_ = go_(); }
        std::function<int32()> go_;
        std::atomic<int32>* result_;
    };
    auto* alerting = new AlertWindow(go, &fromWindow);
    alerting->Show();
    alerting->PostMessage('go  ');
    EXPECT_TRUE(WaitFor([&] { return fromWindow != -2; }));
    EXPECT_EQ(fromWindow, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Autsch\nGlyfto (Rev:0.82)InfoBox\n[ Autch ][Two]\n"), std::string::npos) << err;

    // Without any shortcut the answer is the last button, where the default one stands.
    testing::internal::CaptureStderr();
    EXPECT_EQ((new BAlert("t", "x", "A", "B", "C"))->Go(), 2);
    testing::internal::GetCapturedStderr();
}

TEST_F(Kits, DrawRecordIsPaintedOverTheViewColour) {
    QWidget* window = FindWidget("Recorder");
    ASSERT_NE(window, nullptr);
    QImage image;
    // The first Draw reaches the GUI thread a little after the window shows.
    WaitFor([&] {
        image = window->grab().toImage();
        return image.pixel(0, 98) == demo::Rgb(demo::kDark);
    });
    if (const char* path = std::getenv("GLYFTO_DEMO_PICTURE")) image.save(path);
    demo::CheckPicture(image);
}

TEST_F(Kits, DrawStringMovesThePenToTheEndOfTheText) {
    InWindow([&] {
        BView* view = window_->view_;
        view->SetFontSize(17);
        view->MovePenTo(265, 89);
        view->DrawString("Drag ");
        const BPoint afterFirst = view->PenLocation();
        view->DrawString("some Text..");
        EXPECT_GT(afterFirst.x, 265 + 17);
        EXPECT_EQ(afterFirst.y, 89);
        EXPECT_NEAR(view->PenLocation().x - 265, view->StringWidth("Drag some Text.."), 2);
    });
}

TEST_F(Kits, AppInfoNamesTheExecutable) {
    app_info info;
    ASSERT_EQ(app_->GetAppInfo(&info), B_OK);
    EXPECT_EQ(std::filesystem::path(info.ref.path), std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_STREQ(info.signature, "application/x-vnd.glyfto-test");
}

TEST_F(Kits, UiColorIsTheDesktopMenuColour) {
    const QColor menu = QApplication::palette("QMenu").color(QPalette::Window);
    const rgb_color color = ui_color(B_MENU_BACKGROUND_COLOR);
    EXPECT_EQ(qRgb(color.red, color.green, color.blue), menu.rgb());
}

}  // namespace
