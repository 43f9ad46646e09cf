/* A camera for tests that GStreamer lists as a device of its own: a device
 * provider whose one device is a bin around a live videotestsrc, so that its
 * frames carry timestamps as a camera's do.
 *
 *   LISOREL_TEST_CAMERA_CAPS      the formats it offers, as GStreamer caps
 *                                 ("video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1;...");
 *                                 unset: 640×480, 1280×720 and 1920×1080 at 30 frames a second;
 *                                 either all raw or all image/jpeg (an MJPEG camera)
 *   LISOREL_TEST_CAMERA_UNPLUGGED a file: while it exists the camera is pulled
 *                                 out; a running one stops delivering and posts
 *                                 a read error as a USB camera does, and the
 *                                 device leaves the monitor's list until the
 *                                 file is removed again
 *   LISOREL_TEST_CAMERA_PATTERN   videotestsrc's pattern (default: moving bars)
 */
#include <gst/gst.h>

#include <string.h>

#define DEFAULT_CAPS                                                                                                   \
    "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"                                                     \
    "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1;"                                                    \
    "video/x-raw,format=YUY2,width=1920,height=1080,framerate=30/1"

/* How often the provider looks whether the camera was pulled out or put back. */
#define WATCH_INTERVAL_US (50 * 1000)

static gboolean unplugged(void)
{
    const gchar* path = g_getenv("LISOREL_TEST_CAMERA_UNPLUGGED");
    return path && *path && g_file_test(path, G_FILE_TEST_EXISTS);
}

static GstCaps* offered_caps(void)
{
    const gchar* text = g_getenv("LISOREL_TEST_CAMERA_CAPS");
    GstCaps* caps = gst_caps_from_string(text && *text ? text : DEFAULT_CAPS);
    if (!caps) {
        g_warning("LISOREL_TEST_CAMERA_CAPS is not valid caps: %s", text);
        caps = gst_caps_from_string(DEFAULT_CAPS);
    }
    return caps;
}

/* ---- the device ---- */

#define LISOREL_TYPE_TEST_CAMERA (lisorel_test_camera_get_type())
G_DECLARE_FINAL_TYPE(LisorelTestCamera, lisorel_test_camera, LISOREL, TEST_CAMERA, GstDevice)

struct _LisorelTestCamera {
    GstDevice parent;
};

G_DEFINE_TYPE(LisorelTestCamera, lisorel_test_camera, GST_TYPE_DEVICE)

/* Every frame passes here: once the camera is pulled out, the source fails as
 * a USB camera's does (a read error, then the stream stops). */
static GstPadProbeReturn on_frame(GstPad* pad, GstPadProbeInfo* info, gpointer source)
{
    if (!unplugged())
        return GST_PAD_PROBE_OK;
    GST_ELEMENT_ERROR(GST_ELEMENT(source), RESOURCE, READ, ("Could not read from resource."),
                      ("the test camera was unplugged"));
    gst_buffer_unref(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = NULL;
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
    return GST_PAD_PROBE_HANDLED;
}

/* Whether the camera offers JPEG pictures (a webcam's MJPEG): then every
 * format it offers is JPEG. */
static gboolean offers_jpeg(GstDevice* device)
{
    GstCaps* caps = gst_device_get_caps(device);
    gboolean jpeg = FALSE;
    for (guint i = 0; caps && i < gst_caps_get_size(caps); ++i)
        jpeg = jpeg || gst_structure_has_name(gst_caps_get_structure(caps, i), "image/jpeg");
    if (caps)
        gst_caps_unref(caps);
    return jpeg;
}

static GstElement* lisorel_test_camera_create_element(GstDevice* device, const gchar* name)
{
    /* One source element in a bin, as a camera's: the reader's caps choose
     * among the offered formats, and renegotiation goes straight to the source
     * (through the JPEG encoder of an MJPEG camera). */
    GstElement* bin = gst_bin_new(name);
    GstElement* source = gst_element_factory_make("videotestsrc", NULL);
    GstElement* jpeg = offers_jpeg(device) ? gst_element_factory_make("jpegenc", NULL) : NULL;
    if (!source || (offers_jpeg(device) && !jpeg)) {
        g_warning("videotestsrc or jpegenc is missing (gstreamer1.0-plugins-base, -good)");
        gst_object_unref(bin);
        return NULL;
    }
    const gchar* pattern = g_getenv("LISOREL_TEST_CAMERA_PATTERN");
    if (pattern && *pattern)
        gst_util_set_object_arg(G_OBJECT(source), "pattern", pattern);
    else
        g_object_set(source, "horizontal-speed", 4, NULL);
    g_object_set(source, "is-live", TRUE, NULL);
    gst_bin_add(GST_BIN(bin), source);

    GstPad* out = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, on_frame, source, NULL);
    if (jpeg) {
        gst_bin_add(GST_BIN(bin), jpeg);
        gst_element_link(source, jpeg);
        gst_object_unref(out);
        out = gst_element_get_static_pad(jpeg, "src");
    }
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
    gst_object_unref(out);
    return bin;
}

static void lisorel_test_camera_class_init(LisorelTestCameraClass* klass)
{
    GST_DEVICE_CLASS(klass)->create_element = lisorel_test_camera_create_element;
}

static void lisorel_test_camera_init(LisorelTestCamera* self) {}

static GstDevice* new_camera(void)
{
    GstCaps* caps = offered_caps();
    GstStructure* properties = gst_structure_new("lisorel-test-camera", "device.path", G_TYPE_STRING,
                                                 "lisorel-test-camera", "is-default", G_TYPE_BOOLEAN, TRUE, NULL);
    GstDevice* device = g_object_new(LISOREL_TYPE_TEST_CAMERA, "display-name", "Lisorel test camera", "device-class",
                                     "Video/Source", "caps", caps, "properties", properties, NULL);
    gst_caps_unref(caps);
    gst_structure_free(properties);
    return device;
}

/* ---- the provider ---- */

#define LISOREL_TYPE_TEST_CAMERA_PROVIDER (lisorel_test_camera_provider_get_type())
G_DECLARE_FINAL_TYPE(LisorelTestCameraProvider, lisorel_test_camera_provider, LISOREL, TEST_CAMERA_PROVIDER,
                     GstDeviceProvider)

struct _LisorelTestCameraProvider {
    GstDeviceProvider parent;
    GThread* watch;
    gint stopping;
    /* The one device, the same object whether probed or listed: readers such as
     * Qt tell devices apart by their address. */
    GstDevice* camera;
    gboolean shown; /* in the monitor's list */
};

G_DEFINE_TYPE(LisorelTestCameraProvider, lisorel_test_camera_provider, GST_TYPE_DEVICE_PROVIDER)

static GList* lisorel_test_camera_provider_probe(GstDeviceProvider* provider)
{
    LisorelTestCameraProvider* self = LISOREL_TEST_CAMERA_PROVIDER(provider);
    return unplugged() ? NULL : g_list_append(NULL, gst_object_ref(self->camera));
}

/* Follows the unplug switch: the device leaves the list and comes back. */
static void show_camera(LisorelTestCameraProvider* self, gboolean present)
{
    if (present && !self->shown)
        gst_device_provider_device_add(GST_DEVICE_PROVIDER(self), self->camera);
    else if (!present && self->shown)
        gst_device_provider_device_remove(GST_DEVICE_PROVIDER(self), self->camera);
    self->shown = present;
}

static gpointer watch_switch(gpointer data)
{
    LisorelTestCameraProvider* self = data;
    while (!g_atomic_int_get(&self->stopping)) {
        show_camera(self, !unplugged());
        g_usleep(WATCH_INTERVAL_US);
    }
    return NULL;
}

static gboolean lisorel_test_camera_provider_start(GstDeviceProvider* provider)
{
    LisorelTestCameraProvider* self = LISOREL_TEST_CAMERA_PROVIDER(provider);
    /* A camera present at the start is in the list the monitor gives, with no
     * "added" message: readers that take both would list it twice. */
    if (!unplugged() && gst_object_set_parent(GST_OBJECT(self->camera), GST_OBJECT(provider))) {
        GST_OBJECT_LOCK(provider);
        provider->devices = g_list_prepend(provider->devices, gst_object_ref(self->camera));
        GST_OBJECT_UNLOCK(provider);
        self->shown = TRUE;
    }
    g_atomic_int_set(&self->stopping, 0);
    self->watch = g_thread_new("testcamera-watch", watch_switch, self);
    return TRUE;
}

static void lisorel_test_camera_provider_stop(GstDeviceProvider* provider)
{
    LisorelTestCameraProvider* self = LISOREL_TEST_CAMERA_PROVIDER(provider);
    g_atomic_int_set(&self->stopping, 1);
    if (self->watch)
        g_thread_join(self->watch);
    self->watch = NULL;
    show_camera(self, FALSE);
}

static void lisorel_test_camera_provider_init(LisorelTestCameraProvider* self)
{
    self->camera = gst_object_ref_sink(new_camera());
}

static void lisorel_test_camera_provider_finalize(GObject* object)
{
    gst_clear_object(&LISOREL_TEST_CAMERA_PROVIDER(object)->camera);
    G_OBJECT_CLASS(lisorel_test_camera_provider_parent_class)->finalize(object);
}

static void lisorel_test_camera_provider_class_init(LisorelTestCameraProviderClass* klass)
{
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    G_OBJECT_CLASS(klass)->finalize = lisorel_test_camera_provider_finalize;
    provider->probe = lisorel_test_camera_provider_probe;
    provider->start = lisorel_test_camera_provider_start;
    provider->stop = lisorel_test_camera_provider_stop;
    gst_device_provider_class_set_static_metadata(provider, "Lisorel test camera", "Video/Source",
                                                  "A live test picture listed as a camera", "Lisorel");
}

static gboolean plugin_init(GstPlugin* plugin)
{
    return gst_device_provider_register(plugin, "lisoreltestcameraprovider", GST_RANK_PRIMARY,
                                        LISOREL_TYPE_TEST_CAMERA_PROVIDER);
}

#define PACKAGE "lisorel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, lisoreltestcamera, "A camera for Lisorel's tests", plugin_init,
                  "1.0", "LGPL", "Lisorel", "https://lisorel.app")
