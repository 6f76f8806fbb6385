// The capture layer on real GStreamer test sources, given through the camera
// list facility as a test would give ORVANA_CAMERAS: device choice, result
// codes, formats, frames and their byte order, the reopen path, a stream
// that stops and comes back, colour balance, and an RTSP camera on loopback.
#include <arpa/inet.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/camera_source.h"
#include "camera/capture_layer.h"
#include "core/settings_store.h"
#include "tests/camera/camera_test_support.h"
#include "tests/support/temp_dir.h"

namespace orvana::camera {
namespace {

using namespace std::chrono_literals;
using testing::NetworkCameraServer;
using testing::waitUntil;

const Guid kRgb32 = ewc_SubtypeId("RGB32");

// A solid colour in videotestsrc's ARGB notation.
std::string solid(unsigned argb, const std::string& tail = "") {
    return "videotestsrc is-live=true pattern=solid-color foreground-color=" +
           std::to_string(argb) + tail;
}

struct Rig {
    explicit Rig(const std::string& list, CaptureOptions options = {})
        : source(makeListedCameraSource(list)),
          layer(std::make_unique<CaptureLayer>(*source, std::move(options))) {}
    std::unique_ptr<CameraSource> source;
    std::unique_ptr<CaptureLayer> layer;

    int open(int num, int w = 160, int h = 120, int device = -1, OpenMode mode = OpenMode::Once) {
        return layer->EWC_Open(num, w, h, 15.0, device, layer->ewc_type, layer->ewc_device_type,
                               mode);
    }
    bool framesAtLeast(int num, std::int64_t n, std::chrono::milliseconds t = 20s) {
        return waitUntil([&] { return layer->ewc_GetStatus(num).framesReceived >= n; }, t);
    }
    std::vector<std::uint8_t> image(int num) {
        std::vector<std::uint8_t> frame(std::size_t(layer->EWC_GetBufferSize(num)));
        EXPECT_EQ(layer->EWC_GetImage(num, frame.data()), 0);
        return frame;
    }
};

// ---- the camera list ----

TEST(CameraList, ItemsUrlsAndNames) {
    const auto list = parseCameraList(
        "  videotestsrc is-live=true pattern=ball ;; ;"
        "rtsp://watch:s3cret@10.0.0.7:554/stream1;"
        "http://192.168.1.20/video.mjpg ;"
        "rtspsrc location=rtsp://admin:pw@cam.local/live ! rtph264depay");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].source, "videotestsrc is-live=true pattern=ball");
    EXPECT_EQ(list[0].name, list[0].source);

    // A URL becomes its source element; the password never reaches a name.
    EXPECT_EQ(list[1].name, "rtsp://10.0.0.7:554/stream1");
    EXPECT_EQ(list[1].path, "rtsp://watch:s3cret@10.0.0.7:554/stream1");
    EXPECT_EQ(
        list[1].source.rfind("rtspsrc location=\"rtsp://watch:s3cret@10.0.0.7:554/stream1\"", 0),
        0u);
    EXPECT_NE(list[1].source.find("tcp-timeout="), std::string::npos);
    EXPECT_EQ(list[2].source.rfind("souphttpsrc location=\"http://192.168.1.20/video.mjpg\"", 0),
              0u);
    EXPECT_NE(list[2].source.find("timeout="), std::string::npos);

    // A description stays as written; only its name loses the password.
    EXPECT_EQ(list[3].source, "rtspsrc location=rtsp://admin:pw@cam.local/live ! rtph264depay");
    EXPECT_EQ(list[3].name, "rtspsrc location=rtsp://cam.local/live ! rtph264depay");
    EXPECT_TRUE(parseCameraList(" ; ;").empty());
}

TEST(CameraList, EnvironmentBeforeSettingsBeforeDevices) {
    auto fromEnv = makeSystemCameraSource("videotestsrc pattern=ball", "videotestsrc pattern=snow");
    ASSERT_EQ(fromEnv->cameras().size(), 1u);
    EXPECT_EQ(fromEnv->cameras()[0].source, "videotestsrc pattern=ball");
    // A list of separators names no camera: the next place is asked.
    auto fromSettings = makeSystemCameraSource(" ; ", "videotestsrc pattern=snow;rtsp://h/x");
    ASSERT_EQ(fromSettings->cameras().size(), 2u);
    EXPECT_EQ(fromSettings->cameras()[0].source, "videotestsrc pattern=snow");
}

TEST(CameraList, SettingsFileListKeepsCapsAndSeparators) {
    // The documented form in the settings file: the list in double quotes,
    // so the commas of caps and the ";" separators reach the list as typed.
    testing::TempDir dir;
    const std::string ini = dir / "orvana.conf";
    {
        std::ofstream f(ini);
        f << "[Cameras]\nSources=\"videotestsrc is-live=true ! video/x-raw,width=320,height=240 ; "
             "rtsp://cam.local/live\"\n";
    }
    auto store = makeQtSettingsStore(ini);
    auto source = makeSystemCameraSource("", store->getString("Cameras", "Sources", ""));
    const auto cameras = source->cameras();
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].source, "videotestsrc is-live=true ! video/x-raw,width=320,height=240");
    EXPECT_EQ(cameras[1].name, "rtsp://cam.local/live");
}

// ---- subtype names ----

TEST(Subtypes, TableNamesAndUnknownIds) {
    std::string text;
    for (const SubtypeName& s : ewc_guid_mst) {
        EXPECT_EQ(ewc_SubtypeId(s.name), s.id) << s.name;
        EXPECT_EQ(EWC_GUIDtoTEXT(s.id, text), 0);
        EXPECT_EQ(text, s.name);
    }
    // Ids are distinct: a name never stands for another's id.
    for (std::size_t i = 0; i < ewc_guid_mst.size(); ++i)
        for (std::size_t j = i + 1; j < ewc_guid_mst.size(); ++j)
            EXPECT_FALSE(ewc_guid_mst[i].id == ewc_guid_mst[j].id) << i << " " << j;

    Guid unknown = ewc_SubtypeId("YUY2");
    unknown.data1 = 0x00ABC0DE;
    EXPECT_EQ(EWC_GUIDtoTEXT(unknown, text), 1);
    EXPECT_EQ(text, "ABC0DE");  // upper case, no leading zeros, no prefix
    EXPECT_EQ(EWC_GUIDtoTEXT(kNullGuid, text), 1);
    EXPECT_EQ(text, "0");
    Guid foreign{0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    EXPECT_EQ(EWC_GUIDtoTEXT(foreign, text), 1);  // same FOURCC, not our id
    EXPECT_EQ(text, "32595559");
}

// ---- opening ----

TEST(CaptureOpen, TwoCamerasWithMinusOneTakeTheFirstAndTheSecondSource) {
    // Colours in ARGB; frames come out as B, G, R, x.
    Rig rig(solid(0xFF102030) + ";" + solid(0xFF405060));
    ASSERT_EQ(rig.open(0), EWC_OK);
    ASSERT_EQ(rig.open(1), EWC_OK);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).deviceNumber, 0);
    EXPECT_EQ(rig.layer->ewc_GetStatus(1).deviceNumber, 1);
    EXPECT_EQ(rig.layer->ewc_used[0], 1);
    EXPECT_EQ(rig.layer->ewc_used[1], 1);
    EXPECT_EQ(rig.layer->ewc_ncam, 2);
    ASSERT_EQ(rig.layer->EWC_GetBufferSize(0), 160 * 120 * 4);

    const auto a = rig.image(0);
    const auto b = rig.image(1);
    EXPECT_EQ(a[0], 0x30);
    EXPECT_EQ(a[1], 0x20);
    EXPECT_EQ(a[2], 0x10);
    EXPECT_EQ(b[0], 0x60);
    EXPECT_EQ(b[1], 0x50);
    EXPECT_EQ(b[2], 0x40);
    EXPECT_EQ(a[a.size() - 4], 0x30);  // the last pixel too: the whole frame arrived

    // Both devices taken: a third camera finds none free; closing one frees
    // it for the next open.
    EXPECT_EQ(rig.open(2), EWC_NO_FREE_DEVICE);
    EXPECT_EQ(rig.layer->EWC_Close(0), 0);
    EXPECT_EQ(rig.layer->ewc_used[0], 0);
    EXPECT_EQ(rig.layer->EWC_GetBufferSize(0), 0);
    EXPECT_EQ(rig.layer->EWC_GetImage(0, nullptr), 1);
    ASSERT_EQ(rig.open(2), EWC_OK);
    EXPECT_EQ(rig.layer->ewc_GetStatus(2).deviceNumber, 0);
    EXPECT_EQ(rig.layer->EWC_Close(1), 0);
    EXPECT_EQ(rig.layer->EWC_Close(2), 0);
    EXPECT_EQ(rig.layer->ewc_ncam, -1);  // the last close
    EXPECT_EQ(rig.layer->EWC_Close(2), 1);
}

TEST(CaptureOpen, ConvertedFramesKeepBlueGreenRedOrder) {
    // The source sends I420, so the colour goes through a real conversion.
    Rig rig(solid(0xFFE01020, " ! video/x-raw,format=I420"));
    ASSERT_EQ(rig.open(0), EWC_OK);
    const auto f = rig.image(0);
    const std::size_t mid = (60 * 160 + 80) * 4;
    EXPECT_NEAR(f[mid + 0], 0x20, 12);
    EXPECT_NEAR(f[mid + 1], 0x10, 12);
    EXPECT_NEAR(f[mid + 2], 0xE0, 12);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).deviceSubtypeName, "I420");
}

TEST(CaptureOpen, ResultCodes) {
    Rig rig("videotestsrc is-live=true;no_such_element_anywhere");
    EXPECT_EQ(rig.open(10), EWC_BAD_NUMBER);
    EXPECT_EQ(rig.open(-1), EWC_BAD_NUMBER);
    EXPECT_EQ(rig.open(0, 160, 120, 1), EWC_SOURCE_NOT_ADDED);  // its description does not build
    EXPECT_EQ(rig.layer->ewc_used[1], 0);
    EXPECT_EQ(rig.open(0, 160, 120, 5), EWC_NO_FREE_DEVICE);
    EXPECT_EQ(rig.open(0, -5, 120), EWC_FORMAT_REFUSED);
    EXPECT_EQ(rig.open(0, 100000, 100000), EWC_FORMAT_REFUSED);
    EXPECT_EQ(rig.layer->EWC_Open(0, 160, 120, 15.0, -1, ewc_SubtypeId("YUY2"), kNullGuid),
              EWC_PIXEL_FORMAT_REFUSED);
    // A device subtype the source does not have, or that GStreamer cannot
    // name, is refused before anything runs.
    EXPECT_EQ(rig.layer->EWC_Open(0, 160, 120, 15.0, 0, kRgb32, ewc_SubtypeId("MJPG")),
              EWC_FORMAT_REFUSED);
    EXPECT_EQ(rig.layer->EWC_Open(0, 160, 120, 15.0, 0, kRgb32, ewc_SubtypeId("NV11")),
              EWC_FORMAT_REFUSED);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).result, EWC_FORMAT_REFUSED);
    EXPECT_EQ(rig.layer->ewc_used[0], 0);

    ASSERT_EQ(rig.layer->EWC_Open(0, 160, 120, 15.0, 0, kRgb32, ewc_SubtypeId("YUY2")), EWC_OK);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).deviceSubtypeName, "YUY2");
    EXPECT_EQ(rig.open(0), EWC_ALREADY_OPEN);

    Rig empty("");
    EXPECT_EQ(empty.open(0), EWC_NO_DEVICE);
}

TEST(CaptureOpen, SilentSourceGives24AfterThreeAttempts) {
    std::atomic<int> pipelines{0};
    CaptureOptions o;
    o.firstFrameTimeoutMs = 150;
    o.onPipeline = [&](int, _GstElement*) { ++pipelines; };
    Rig rig("videotestsrc is-live=true ! valve drop=true", o);
    EXPECT_EQ(rig.open(0), EWC_NO_FRAME);
    EXPECT_EQ(pipelines.load(), 3);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).state, StreamState::Closed);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).result, EWC_NO_FRAME);
    EXPECT_EQ(rig.layer->ewc_used[0], 0);
    EXPECT_EQ(rig.layer->EWC_Close(0), 1);
}

TEST(CaptureOpen, SourceThatEndsAtOnceGives22AfterThreeAttempts) {
    std::atomic<int> pipelines{0};
    CaptureOptions o;
    o.firstFrameTimeoutMs = 20000;  // the end of stream, not the bound, ends each attempt
    o.onPipeline = [&](int, _GstElement*) { ++pipelines; };
    Rig rig("videotestsrc is-live=true num-buffers=0", o);
    EXPECT_EQ(rig.open(0), EWC_NOT_STARTED);
    EXPECT_EQ(pipelines.load(), 3);
}

TEST(CaptureOpen, FirstFrameEndsTheWait) {
    CaptureOptions o;
    o.firstFrameTimeoutMs = 60000;
    Rig rig("videotestsrc is-live=true", o);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(rig.open(0), EWC_OK);
    // Far below the bound: the open did not sit out a fixed wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_GE(rig.layer->ewc_GetStatus(0).framesReceived, 1);
}

TEST(CaptureOpen, KeepTryingHoldsTheCameraAndOpensItWhenFramesCome) {
    CaptureOptions o;
    o.firstFrameTimeoutMs = 150;
    o.reconnectIntervalMs = 50;
    std::mutex m;
    std::vector<_GstElement*> pipes;
    o.onPipeline = [&](int, _GstElement* p) {
        std::lock_guard lock(m);
        pipes.push_back(p);
        // The open's one attempt and the first retry see a closed gate.
        if (pipes.size() > 2)
            return;
        if (GstElement* gate = gst_bin_get_by_name(GST_BIN(p), "gate")) {
            g_object_set(gate, "drop", TRUE, nullptr);
            gst_object_unref(gate);
        }
    };
    Rig rig("videotestsrc is-live=true ! valve name=gate", o);
    EXPECT_EQ(rig.open(0, 160, 120, -1, OpenMode::KeepTrying), EWC_NO_FRAME);
    ewc_status s = rig.layer->ewc_GetStatus(0);
    EXPECT_EQ(s.state, StreamState::Lost);
    EXPECT_EQ(s.losses, 1);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(pipes.size(), 1u);  // the caller waited for one attempt only
    }
    EXPECT_EQ(rig.layer->ewc_used[0], 1);
    EXPECT_EQ(rig.layer->EWC_GetBufferSize(0), 160 * 120 * 4);
    ASSERT_TRUE(
        waitUntil([&] { return rig.layer->ewc_GetStatus(0).state == StreamState::Running; }));
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).returns, 1);
    EXPECT_TRUE(rig.framesAtLeast(0, 3));
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).losses, 1);  // the failed retry is no new loss
    EXPECT_EQ(rig.layer->EWC_Close(0), 0);
}

TEST(CaptureOpen, InBackgroundReservesAndReturnsWithoutWaitingForAFrame) {
    // A camera that never sends a frame, with a first-frame bound of an
    // hour: an open or a close that waited for it would not come back.
    std::atomic<int> pipelines{0};
    CaptureOptions o;
    o.firstFrameTimeoutMs = 3600 * 1000;
    o.onPipeline = [&](int, _GstElement*) { ++pipelines; };
    Rig rig("videotestsrc is-live=true ! valve drop=true;videotestsrc is-live=true", o);
    ASSERT_EQ(rig.open(0, 160, 120, -1, OpenMode::InBackground), EWC_OK);
    ewc_status s = rig.layer->ewc_GetStatus(0);
    EXPECT_EQ(s.state, StreamState::Starting);
    EXPECT_EQ(s.result, EWC_OK);
    EXPECT_EQ(s.deviceNumber, 0);
    EXPECT_EQ(s.losses, 0);
    EXPECT_EQ(s.returns, 0);
    EXPECT_TRUE(s.reason.empty());
    EXPECT_EQ(rig.layer->ewc_used[0], 1);
    EXPECT_EQ(rig.open(0, 160, 120, -1, OpenMode::InBackground), EWC_ALREADY_OPEN);
    // The buffer is there, black, before any frame.
    ASSERT_EQ(rig.layer->EWC_GetBufferSize(0), 160 * 120 * 4);
    const auto black = rig.image(0);
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](std::uint8_t b) { return b == 0; }));

    // The watch thread's attempt is under way and still waiting.
    ASSERT_TRUE(waitUntil([&] { return pipelines.load() == 1; }));
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).state, StreamState::Starting);
    // The next free device goes to the next camera meanwhile.
    ASSERT_EQ(rig.open(1, 160, 120, -1, OpenMode::InBackground), EWC_OK);
    EXPECT_EQ(rig.layer->ewc_GetStatus(1).deviceNumber, 1);

    // Closing ends the attempt and frees the device.
    EXPECT_EQ(rig.layer->EWC_Close(0), 0);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).state, StreamState::Closed);
    EXPECT_EQ(rig.layer->ewc_used[0], 0);
    EXPECT_EQ(rig.layer->EWC_GetBufferSize(0), 0);

    // So does a stop; the camera stays reserved until it is closed.
    ASSERT_EQ(rig.open(2, 160, 120, 0, OpenMode::InBackground), EWC_OK);
    ASSERT_TRUE(waitUntil([&] { return pipelines.load() >= 2; }));
    EXPECT_EQ(rig.layer->EWC_Stop(2), 0);
    EXPECT_EQ(rig.layer->ewc_GetStatus(2).state, StreamState::Stopped);
    EXPECT_EQ(rig.layer->ewc_GetStatus(2).losses, 0);
    EXPECT_EQ(rig.layer->ewc_used[0], 1);
    EXPECT_EQ(rig.layer->EWC_Close(2), 0);
    EXPECT_EQ(rig.layer->ewc_used[0], 0);
}

TEST(CaptureOpen, InBackgroundRefusesWhatCanBeToldAtOnce) {
    Rig rig("videotestsrc is-live=true;no_such_element_anywhere");
    auto open = [&](int num, int w, int device, const Guid& grabber, const Guid& subtype) {
        return rig.layer->EWC_Open(num, w, 120, 15.0, device, grabber, subtype,
                                   OpenMode::InBackground);
    };
    EXPECT_EQ(open(10, 160, -1, kRgb32, kNullGuid), EWC_BAD_NUMBER);
    EXPECT_EQ(open(0, 160, 1, kRgb32, kNullGuid), EWC_SOURCE_NOT_ADDED);
    EXPECT_EQ(open(0, 160, 5, kRgb32, kNullGuid), EWC_NO_FREE_DEVICE);
    EXPECT_EQ(open(0, -5, -1, kRgb32, kNullGuid), EWC_FORMAT_REFUSED);
    EXPECT_EQ(open(0, 160, 0, kRgb32, ewc_SubtypeId("MJPG")), EWC_FORMAT_REFUSED);
    EXPECT_EQ(open(0, 160, -1, ewc_SubtypeId("YUY2"), kNullGuid), EWC_PIXEL_FORMAT_REFUSED);
    // Refused: nothing reserved, nothing left running.
    EXPECT_EQ(rig.layer->ewc_used[0], 0);
    EXPECT_EQ(rig.layer->ewc_used[1], 0);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).state, StreamState::Closed);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).result, EWC_PIXEL_FORMAT_REFUSED);
    EXPECT_EQ(rig.layer->EWC_Close(0), 1);
}

TEST(CaptureOpen, InBackgroundRunsWithoutAReturnOnceFramesCome) {
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> offCaller{false};
    CaptureOptions o;
    o.onPipeline = [&](int, _GstElement*) { offCaller = std::this_thread::get_id() != caller; };
    Rig rig(solid(0xFF102030, " ! video/x-raw,format=YUY2"), o);
    ASSERT_EQ(rig.open(0, 160, 120, -1, OpenMode::InBackground), EWC_OK);
    ASSERT_TRUE(
        waitUntil([&] { return rig.layer->ewc_GetStatus(0).state == StreamState::Running; }));
    EXPECT_TRUE(offCaller.load());
    EXPECT_TRUE(rig.framesAtLeast(0, 3));
    const ewc_status s = rig.layer->ewc_GetStatus(0);
    EXPECT_EQ(s.losses, 0);
    EXPECT_EQ(s.returns, 0);  // a start is no return
    EXPECT_TRUE(s.reason.empty());
    EXPECT_EQ(s.deviceSubtypeName, "YUY2");
    const auto f = rig.image(0);  // through YUY2: near the colour
    EXPECT_NEAR(f[0], 0x30, 12);
    EXPECT_NEAR(f[2], 0x10, 12);
    EXPECT_EQ(rig.layer->EWC_Close(0), 0);
    EXPECT_EQ(rig.layer->ewc_used[0], 0);
}

TEST(CaptureOpen, InBackgroundFirstAttemptThatFailsIsOneLossWithItsReason) {
    CaptureOptions o;
    o.firstFrameTimeoutMs = 3600 * 1000;  // the end of stream, not the bound, ends it
    o.reconnectIntervalMs = 3600 * 1000;  // and the retry is far off
    Rig rig("videotestsrc is-live=true num-buffers=0", o);
    ASSERT_EQ(rig.open(0, 160, 120, -1, OpenMode::InBackground), EWC_OK);
    ASSERT_TRUE(waitUntil([&] { return rig.layer->ewc_GetStatus(0).state == StreamState::Lost; }));
    const ewc_status s = rig.layer->ewc_GetStatus(0);
    EXPECT_EQ(s.losses, 1);
    EXPECT_EQ(s.returns, 0);
    EXPECT_NE(s.reason.find("ended before its first frame"), std::string::npos) << s.reason;
    EXPECT_EQ(s.result, EWC_OK);
    EXPECT_EQ(rig.layer->ewc_used[0], 1);  // still held, to be tried again
    EXPECT_EQ(rig.layer->EWC_Close(0), 0);
    EXPECT_EQ(rig.layer->ewc_used[0], 0);
}

TEST(CaptureOpen, InBackgroundCameraThatStartsLateIsLostOnceThenReturns) {
    CaptureOptions o;
    o.firstFrameTimeoutMs = 150;
    o.reconnectIntervalMs = 50;
    std::mutex m;
    int pipes = 0;
    ewc_status atRetry;
    Rig* rigp = nullptr;
    o.onPipeline = [&](int, _GstElement* p) {
        std::lock_guard lock(m);
        ++pipes;
        // The first attempt and the first retry see a closed gate.
        if (pipes == 2)
            atRetry = rigp->layer->ewc_GetStatus(0);
        if (pipes > 2)
            return;
        if (GstElement* gate = gst_bin_get_by_name(GST_BIN(p), "gate")) {
            g_object_set(gate, "drop", TRUE, nullptr);
            gst_object_unref(gate);
        }
    };
    Rig rig("videotestsrc is-live=true ! valve name=gate", o);
    rigp = &rig;
    ASSERT_EQ(rig.open(0, 160, 120, -1, OpenMode::InBackground), EWC_OK);
    ASSERT_TRUE(
        waitUntil([&] { return rig.layer->ewc_GetStatus(0).state == StreamState::Running; }));
    {
        // When the retry began, the failed start had counted as a loss.
        std::lock_guard lock(m);
        EXPECT_GE(pipes, 3);
        EXPECT_EQ(atRetry.state, StreamState::Lost);
        EXPECT_EQ(atRetry.losses, 1);
        EXPECT_EQ(atRetry.returns, 0);
        EXPECT_EQ(atRetry.reason, "no frame within 150 ms");
    }
    const ewc_status s = rig.layer->ewc_GetStatus(0);
    EXPECT_EQ(s.returns, 1);
    EXPECT_EQ(s.losses, 1);  // the failed retry is no new loss
    EXPECT_TRUE(s.reason.empty());
    EXPECT_TRUE(rig.framesAtLeast(0, 3));
    EXPECT_EQ(rig.layer->EWC_Close(0), 0);
}

// ---- formats ----

TEST(CaptureFormats, RangesGiveTheCommonSizesWithinThem) {
    Rig rig("videotestsrc ! video/x-raw,format=YUY2,width=[100,700],height=[100,500]");
    std::vector<ewc_format> list;
    int count = 120;
    ASSERT_EQ(rig.layer->ewc_GetFormat(0, "", &list, &count), 0);
    ASSERT_EQ(count, 6);
    ASSERT_EQ(list.size(), 6u);
    const std::vector<std::pair<int, int>> want = {{160, 120}, {176, 144}, {320, 240},
                                                   {352, 288}, {640, 360}, {640, 480}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list[i].width, want[i].first);
        EXPECT_EQ(list[i].height, want[i].second);
        EXPECT_EQ(list[i].name, "YUY2");
        EXPECT_EQ(list[i].bitsPerPixel, 16);
    }
    // The caller's room bounds the list.
    count = 2;
    ASSERT_EQ(rig.layer->ewc_GetFormat(0, "", &list, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list.size(), 2u);
}

TEST(CaptureFormats, FixedCapsGiveOneFormatWithItsRate) {
    Rig rig(
        "videotestsrc is-live=true ! video/x-raw,format=I420,width=352,height=288,"
        "framerate=25/1;"
        "videotestsrc ! jpegenc ! image/jpeg,width=1280,height=720,framerate=30/1");
    std::vector<ewc_format> list;
    int count = 120;
    ASSERT_EQ(rig.layer->ewc_GetFormat(0, "", &list, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].width, 352);
    EXPECT_EQ(list[0].height, 288);
    EXPECT_EQ(list[0].name, "I420");
    EXPECT_EQ(list[0].bitsPerPixel, 12);
    EXPECT_EQ(list[0].frameInterval, 400000);
    EXPECT_DOUBLE_EQ(list[0].fps, 25.0);

    count = 120;
    ASSERT_EQ(rig.layer->ewc_GetFormat(1, "", &list, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].name, "MJPG");
    EXPECT_EQ(list[0].frameInterval, 333333);

    // By name filter instead of number.
    count = 120;
    ASSERT_EQ(rig.layer->ewc_GetFormat(0, "jpegenc", &list, &count), 0);
    EXPECT_EQ(list[0].name, "MJPG");
}

TEST(CaptureFormats, NetworkCamerasOfferScaledSizesAndBadCallsFail) {
    Rig rig("rtsp://127.0.0.1:9/none;no_such_element_anywhere");
    std::vector<ewc_format> list;
    int count = 120;
    ASSERT_EQ(rig.layer->ewc_GetFormat(0, "", &list, &count), 0);  // nothing is connected
    ASSERT_EQ(count, 11);
    EXPECT_EQ(list.front().width, 160);
    EXPECT_EQ(list.back().width, 1920);
    EXPECT_EQ(list.back().height, 1080);
    EXPECT_EQ(list[0].name, "AUTO");
    EXPECT_EQ(list[0].subtype, kNullGuid);

    EXPECT_EQ(rig.layer->ewc_GetFormat(1, "", &list, &count), EWC_SOURCE_NOT_ADDED);
    EXPECT_EQ(rig.layer->ewc_GetFormat(2, "", &list, &count), EWC_NO_FREE_DEVICE);
    EXPECT_EQ(rig.layer->ewc_GetFormat(0, "no such name", &list, &count), EWC_NO_FREE_DEVICE);
    EXPECT_EQ(rig.layer->ewc_GetFormat(10, "", &list, &count), EWC_BAD_NUMBER);
    EXPECT_EQ(rig.layer->ewc_GetFormat(0, "", &list, nullptr), EWC_BAD_NUMBER);
    Rig empty("");
    EXPECT_EQ(empty.layer->ewc_GetFormat(0, "", &list, &count), EWC_NO_DEVICE);
}

TEST(CaptureFormats, CameraNames) {
    Rig rig("videotestsrc is-live=true;rtsp://u:p@127.0.0.1:9/x;videotestsrc pattern=snow");
    int count = 0;
    ASSERT_EQ(rig.layer->EWC_GetCameraName(nullptr, &count), 0);
    EXPECT_EQ(count, 3);
    std::vector<ewc_camera> names;
    count = 2;
    ASSERT_EQ(rig.layer->EWC_GetCameraName(&names, &count), 0);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].name, "rtsp://127.0.0.1:9/x");
    EXPECT_EQ(rig.layer->EWC_GetCameraName(&names, nullptr), 1);
}

// ---- reopening at another format ----

TEST(CaptureReopen, CloseAndOpenAtAnotherSizeDeliversThatSize) {
    Rig rig("videotestsrc is-live=true pattern=ball ! video/x-raw,format=YUY2");
    ASSERT_EQ(rig.layer->EWC_Open(0, 640, 480, 15.0, -1, rig.layer->ewc_type, kNullGuid), 0);
    EXPECT_EQ(rig.layer->EWC_GetBufferSize(0), 640 * 480 * 4);
    EXPECT_TRUE(rig.framesAtLeast(0, 2));
    ASSERT_EQ(rig.layer->EWC_Close(0), 0);

    ASSERT_EQ(rig.layer->EWC_Open(0, 320, 240, 15.0, -1, rig.layer->ewc_type, kNullGuid), 0);
    EXPECT_EQ(rig.layer->EWC_GetBufferSize(0), 320 * 240 * 4);
    const ewc_status s = rig.layer->ewc_GetStatus(0);
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.deviceNumber, 0);
    EXPECT_EQ(s.losses, 0);
    EXPECT_TRUE(rig.framesAtLeast(0, 3));
    // The sizes used became the defaults: 0 takes them.
    EXPECT_EQ(rig.layer->ewc_wx, 320);
    EXPECT_EQ(rig.layer->ewc_wy, 240);
    ASSERT_EQ(rig.layer->EWC_Close(0), 0);
    ASSERT_EQ(rig.layer->EWC_Open(0, 0, 0, 0, -1, rig.layer->ewc_type, kNullGuid), 0);
    EXPECT_EQ(rig.layer->EWC_GetBufferSize(0), 320 * 240 * 4);
    EXPECT_DOUBLE_EQ(rig.layer->ewc_GetStatus(0).fps, 15.0);
}

TEST(CaptureReopen, FramesAreFetchedNewestFirstAndCounted) {
    Rig rig("videotestsrc is-live=true pattern=ball");
    ASSERT_EQ(rig.open(0), 0);
    ASSERT_TRUE(rig.framesAtLeast(0, 5));
    ASSERT_EQ(rig.layer->EWC_GetImage(0, nullptr), 0);
    const ewc_status s = rig.layer->ewc_GetStatus(0);
    EXPECT_GE(s.framesFetched, 5);
    EXPECT_LE(s.framesFetched, s.framesReceived);
    // Asked for 15 per second of a 30-per-second source: every other frame.
    EXPECT_NEAR(s.frameInterval, 1.0 / 15, 0.01);
    EXPECT_EQ(s.grabberSubtypeName, "RGB32");
}

// ---- a stream that stops ----

TEST(CaptureWatch, StalledStreamIsLostOnceAndReturns) {
    CaptureOptions o;
    o.stallTimeoutMs = 1000;
    o.reconnectIntervalMs = 100;
    std::mutex m;
    std::vector<_GstElement*> pipes;
    o.onPipeline = [&](int, _GstElement* p) {
        std::lock_guard lock(m);
        pipes.push_back(p);
    };
    Rig rig("videotestsrc is-live=true ! valve name=gate", o);
    ASSERT_EQ(rig.open(0), 0);
    ASSERT_TRUE(rig.framesAtLeast(0, 3));
    {
        std::lock_guard lock(m);
        GstElement* gate = gst_bin_get_by_name(GST_BIN(pipes.at(0)), "gate");
        ASSERT_NE(gate, nullptr);
        g_object_set(gate, "drop", TRUE, nullptr);
        gst_object_unref(gate);
    }
    ASSERT_TRUE(waitUntil([&] { return rig.layer->ewc_GetStatus(0).losses == 1; }));
    EXPECT_NE(rig.layer->ewc_GetStatus(0).reason.find("no frame for 1 s"), std::string::npos);
    // The new pipeline's gate is open: the stream returns once.
    ASSERT_TRUE(waitUntil([&] { return rig.layer->ewc_GetStatus(0).returns == 1; }));
    const ewc_status s = rig.layer->ewc_GetStatus(0);
    EXPECT_EQ(s.state, StreamState::Running);
    EXPECT_EQ(s.losses, 1);
    EXPECT_TRUE(s.reason.empty());
    EXPECT_TRUE(rig.framesAtLeast(0, s.framesReceived + 3));
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).losses, 1);
    EXPECT_EQ(rig.layer->EWC_Close(0), 0);
}

// A camera list that changes while a camera is away, as the device monitor's
// does when a USB camera is plugged in again under another node.
class ChangingCameraSource final : public CameraSource {
  public:
    std::vector<CameraEntry> cameras() override {
        std::lock_guard lock(m);
        return list;
    }
    void set(std::vector<CameraEntry> l) {
        std::lock_guard lock(m);
        list = std::move(l);
    }

  private:
    std::mutex m;
    std::vector<CameraEntry> list;
};

TEST(CaptureWatch, LostDeviceIsFoundAgainByItsName) {
    ChangingCameraSource source;
    source.set(
        {{"USB Camera", "Video/Source", "/dev/video0", solid(0xFFFF0000, " ! valve name=gate")},
         {"Other Camera", "Video/Source", "/dev/video1", solid(0xFF00FF00)}});
    CaptureOptions o;
    o.stallTimeoutMs = 1000;
    o.reconnectIntervalMs = 50;
    std::mutex m;
    std::vector<_GstElement*> pipes;
    o.onPipeline = [&](int, _GstElement* p) {
        std::lock_guard lock(m);
        pipes.push_back(p);
    };
    CaptureLayer layer(source, o);
    ASSERT_EQ(layer.EWC_Open(0, 160, 120, 15.0, 0, layer.ewc_type, kNullGuid), 0);
    std::vector<std::uint8_t> frame(std::size_t(layer.EWC_GetBufferSize(0)));
    layer.EWC_GetImage(0, frame.data());
    EXPECT_EQ(frame[2], 0xFF);  // red

    // Unplugged and plugged in again under another node (now blue, to tell
    // it by): the stream stops, the list changes.
    source.set({{"Other Camera", "Video/Source", "/dev/video1", solid(0xFF00FF00)},
                {"USB Camera", "Video/Source", "/dev/video2", solid(0xFF0000FF)}});
    {
        std::lock_guard lock(m);
        GstElement* gate = gst_bin_get_by_name(GST_BIN(pipes.at(0)), "gate");
        g_object_set(gate, "drop", TRUE, nullptr);
        gst_object_unref(gate);
    }
    ASSERT_TRUE(waitUntil([&] { return layer.ewc_GetStatus(0).losses == 1; }));
    ASSERT_TRUE(waitUntil([&] { return layer.ewc_GetStatus(0).returns == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        layer.EWC_GetImage(0, frame.data());
        return frame[0] == 0xFF;
    }));
    EXPECT_EQ(frame[1], 0x00);  // not the other camera (green)
    EXPECT_EQ(frame[2], 0x00);
}

TEST(CaptureWatch, EndedStreamIsLostAndReopened) {
    CaptureOptions o;
    o.reconnectIntervalMs = 50;
    Rig rig("videotestsrc is-live=true num-buffers=10", o);
    ASSERT_EQ(rig.open(0), 0);
    ASSERT_TRUE(waitUntil([&] { return rig.layer->ewc_GetStatus(0).losses >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return rig.layer->ewc_GetStatus(0).returns >= 1; }));
    EXPECT_GE(rig.layer->ewc_GetStatus(0).framesReceived, 7);
}

TEST(CaptureWatch, CloseWhileWaitingToReconnectIsPrompt) {
    CaptureOptions o;
    o.firstFrameTimeoutMs = 100;
    o.reconnectIntervalMs = 600000;
    Rig rig("videotestsrc is-live=true ! valve drop=true", o);
    EXPECT_EQ(rig.open(0, 160, 120, -1, OpenMode::KeepTrying), EWC_NO_FRAME);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.layer->EWC_Close(0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).state, StreamState::Closed);
}

TEST(CaptureWatch, StopKeepsTheLastFrameAndIsNotALoss) {
    CaptureOptions o;
    o.stallTimeoutMs = 1000;
    Rig rig(solid(0xFF0000FF), o);
    ASSERT_EQ(rig.open(0), 0);
    EXPECT_EQ(rig.layer->EWC_Stop(0), 0);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).state, StreamState::Stopped);
    const std::int64_t frames = rig.layer->ewc_GetStatus(0).framesReceived;
    EXPECT_EQ(rig.image(0)[0], 0xFF);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).framesReceived, frames);
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).losses, 0);
    EXPECT_EQ(rig.layer->EWC_Stop(5), 2);
    EXPECT_EQ(rig.layer->EWC_Close(0), 0);
}

// ---- colour balance ----

TEST(CaptureColorBalance, ChannelsActAtOnceAndSurviveAReopen) {
    CaptureOptions o;
    o.stallTimeoutMs = 1000;
    o.reconnectIntervalMs = 50;
    std::mutex m;
    std::vector<_GstElement*> pipes;
    o.onPipeline = [&](int, _GstElement* p) {
        std::lock_guard lock(m);
        pipes.push_back(p);
    };
    Rig rig(
        solid(0xFF404040, " ! videobalance ! valve name=gate") + ";" + "videotestsrc is-live=true",
        o);
    ASSERT_EQ(rig.open(0), 0);
    std::vector<ColorBalanceChannel> channels;
    ASSERT_EQ(rig.layer->ewc_GetColorBalance(0, channels), 0);
    auto brightness = std::find_if(channels.begin(), channels.end(), [](const auto& c) {
        return c.label.find("BRIGHTNESS") != std::string::npos;
    });
    ASSERT_NE(brightness, channels.end());
    EXPECT_LT(brightness->minValue, brightness->value);
    EXPECT_LT(brightness->value, brightness->maxValue);
    const std::string label = brightness->label;
    const int before = rig.image(0)[0];

    // Beyond the range: clamped to the top.
    ASSERT_EQ(rig.layer->ewc_SetColorBalance(0, label, 1 << 30), 0);
    ASSERT_EQ(rig.layer->ewc_GetColorBalance(0, channels), 0);
    for (const auto& c : channels) {
        if (c.label == label) {
            EXPECT_EQ(c.value, c.maxValue);
        }
    }
    std::int64_t seen = rig.layer->ewc_GetStatus(0).framesReceived;
    ASSERT_TRUE(rig.framesAtLeast(0, seen + 3));
    EXPECT_GT(rig.image(0)[0], before + 100);

    // Lose the stream; the reopened one gets the same value.
    {
        std::lock_guard lock(m);
        GstElement* gate = gst_bin_get_by_name(GST_BIN(pipes.at(0)), "gate");
        g_object_set(gate, "drop", TRUE, nullptr);
        gst_object_unref(gate);
    }
    ASSERT_TRUE(waitUntil([&] { return rig.layer->ewc_GetStatus(0).returns == 1; }));
    seen = rig.layer->ewc_GetStatus(0).framesReceived;
    ASSERT_TRUE(rig.framesAtLeast(0, seen + 3));
    EXPECT_GT(rig.image(0)[0], before + 100);

    EXPECT_EQ(rig.layer->ewc_SetColorBalance(0, "NO SUCH CHANNEL", 1), 3);
    EXPECT_EQ(rig.layer->ewc_SetColorBalance(3, label, 1), 1);
    EXPECT_EQ(rig.layer->ewc_GetColorBalance(3, channels), 1);
    // A source without channels says so with an empty list.
    ASSERT_EQ(rig.open(1), 0);
    ASSERT_EQ(rig.layer->ewc_GetColorBalance(1, channels), 0);
    EXPECT_TRUE(channels.empty());
}

// ---- a network camera ----

// The camera leaves (its server ends, connections drop) and comes back on
// the same address: one loss, one return, frames again.
void lossAndReturn(NetworkCameraServer::Kind kind, const char* subtype) {
    NetworkCameraServer::Options so;
    so.kind = kind;
    NetworkCameraServer server(so);
    ASSERT_TRUE(server.running());
    CaptureOptions o;
    o.stallTimeoutMs = 1500;
    o.reconnectIntervalMs = 300;
    Rig rig(server.url(), o);
    ASSERT_EQ(rig.open(0, 320, 240), EWC_OK);
    ASSERT_TRUE(rig.framesAtLeast(0, 5));
    ewc_status s = rig.layer->ewc_GetStatus(0);
    EXPECT_EQ(s.deviceSubtypeName, subtype);
    EXPECT_EQ(s.friendlyName, server.url());

    server.stop();
    ASSERT_TRUE(waitUntil([&] { return rig.layer->ewc_GetStatus(0).losses == 1; }));
    EXPECT_EQ(rig.layer->ewc_GetStatus(0).state, StreamState::Lost);
    EXPECT_FALSE(rig.layer->ewc_GetStatus(0).reason.empty());
    const std::int64_t frames = rig.layer->ewc_GetStatus(0).framesReceived;

    // Attempts against the closed port fail and are tried again until the
    // camera is back.
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil([&] { return rig.layer->ewc_GetStatus(0).returns == 1; }, 30s));
    EXPECT_TRUE(rig.framesAtLeast(0, frames + 5));
    s = rig.layer->ewc_GetStatus(0);
    EXPECT_EQ(s.state, StreamState::Running);
    EXPECT_EQ(s.losses, 1);
    EXPECT_EQ(rig.layer->EWC_Close(0), 0);
}

// A network camera that takes the connection and never answers: a port
// on loopback whose connections are accepted and held open, silent.
class SilentPeer {
  public:
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len))
            return;
        port_ = ntohs(a.sin_port);
        accepter_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    continue;
                std::lock_guard lock(m_);
                held_.push_back(c);
            }
        });
    }
    ~SilentPeer() {
        stop_ = true;
        if (accepter_.joinable())
            accepter_.join();
        for (int c : held_)
            ::close(c);
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }
    int connections() {
        std::lock_guard lock(m_);
        return int(held_.size());
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accepter_;
    std::mutex m_;
    std::vector<int> held_;
};

// Nothing on the owner's thread waits for a network camera that does not
// answer: not the format list, not the open, not the close in the middle
// of the attempt. Both peers' time-outs and the first-frame bound are an
// hour, so a call that waited for either would not come back.
TEST(CaptureNetwork, SilentPeerHoldsNoCallerAtOpenFormatsOrClose) {
    SilentPeer peer;
    ASSERT_GT(peer.port(), 0);
    const std::string at = "127.0.0.1:" + std::to_string(peer.port());
    CaptureOptions o;
    o.firstFrameTimeoutMs = 3600 * 1000;
    Rig rig("rtspsrc location=rtsp://" + at + "/cam tcp-timeout=3600000000;" +
                "souphttpsrc location=http://" + at +
                "/video.mjpg is-live=true timeout=3600 retries=0 ! multipartdemux;" + "rtsp://" +
                at + "/cam;http://" + at + "/video.mjpg",
            o);
    for (int num = 0; num < 4; ++num) {
        SCOPED_TRACE(num);
        std::vector<ewc_format> list;
        int count = 120;
        ASSERT_EQ(rig.layer->ewc_GetFormat(num, "", &list, &count), EWC_OK);
        EXPECT_EQ(list.front().name, "AUTO");
        const int before = peer.connections();
        ASSERT_EQ(rig.open(num, 160, 120, num, OpenMode::InBackground), EWC_OK);
        // The attempt reached the peer and waits for its answer.
        ASSERT_TRUE(waitUntil([&] { return peer.connections() > before; }));
        EXPECT_EQ(rig.layer->ewc_GetStatus(num).state, StreamState::Starting);
        EXPECT_EQ(rig.layer->EWC_Close(num), 0);
        EXPECT_EQ(rig.layer->ewc_used[num], 0);
    }
}

TEST(CaptureNetwork, RtspServerStopIsALossAndItsRestartAReturn) {
    lossAndReturn(NetworkCameraServer::Kind::Rtsp, "MJPG");
}

TEST(CaptureNetwork, HttpMjpegServerStopIsALossAndItsRestartAReturn) {
    lossAndReturn(NetworkCameraServer::Kind::HttpMjpeg, "MJPG");
}

}  // namespace
}  // namespace orvana::camera
