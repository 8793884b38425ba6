/* The manual's page viewer: a WebKitGTK view in a GtkPlug that the plug-in embeds over XEmbed.

   It reads JSON lines on its standard input and writes JSON lines on its standard output:
     in:  {"op":"load","url":...}  {"op":"evaluate","id":n,"script":...}
          {"op":"ground","argb":"ff1a1a1a"}  {"op":"picture","id":n}
     out: {"event":"ready","window":xid}  {"event":"loaded","url":...}
          {"event":"result","id":n,"value":...} or {"event":"result","id":n,"error":...}
          {"event":"focus","has":bool}  {"event":"picture","id":n,"png":base64}
          {"event":"open","url":...}  {"event":"restarted","reason":...}
   Only "file:" and "about:" addresses load in the view; any other navigation is refused and
   handed back as "open", so the plug-in can give it to the desktop's browser. When the page's web
   process ends under it (a crash, or a loaded machine that took its memory), the page is loaded
   again in a new one and "restarted" tells why. The program ends when its input ends. */

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <string.h>

static WebKitWebView* view;
static JSCContext* json;
/* The ground reaches the plug's window too, so the area is never the theme's light grey while
   the page is still on its way (or its web process never comes). */
static GtkCssProvider* ground_style;
static guint redraw_pending;
/* Web processes that ended since the page last finished loading. */
static int ended_without_load;
/* How many ends in a row are met with a new process: one that cannot run at all would otherwise
   be started again for ever. */
enum { restarts_in_a_row = 3 };

static void emit (JSCValue* message)
{
    char* text = jsc_value_to_json (message, 0);
    if (text != NULL)
    {
        fputs (text, stdout);
        fputc ('\n', stdout);
        fflush (stdout);
        g_free (text);
    }
}

static JSCValue* event_named (const char* name)
{
    JSCValue* message = jsc_value_new_object (json, NULL, NULL);
    JSCValue* value = jsc_value_new_string (json, name);
    jsc_value_object_set_property (message, "event", value);
    g_object_unref (value);
    return message;
}

static void set_string (JSCValue* message, const char* key, const char* text)
{
    JSCValue* value = jsc_value_new_string (json, text != NULL ? text : "");
    jsc_value_object_set_property (message, key, value);
    g_object_unref (value);
}

static void set_number (JSCValue* message, const char* key, double number)
{
    JSCValue* value = jsc_value_new_number (json, number);
    jsc_value_object_set_property (message, key, value);
    g_object_unref (value);
}

static void set_boolean (JSCValue* message, const char* key, gboolean flag)
{
    JSCValue* value = jsc_value_new_boolean (json, flag);
    jsc_value_object_set_property (message, key, value);
    g_object_unref (value);
}

static gboolean stays_inside (const char* uri)
{
    return uri != NULL && (g_ascii_strncasecmp (uri, "file:", 5) == 0 || g_ascii_strncasecmp (uri, "about:", 6) == 0);
}

static gboolean on_decide_policy (WebKitWebView* v, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data)
{
    (void) v;
    (void) data;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action (
        WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays_inside (uri))
    {
        webkit_policy_decision_use (decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        JSCValue* message = event_named ("open");
        set_string (message, "url", uri);
        emit (message);
        g_object_unref (message);
    }
    webkit_policy_decision_ignore (decision);
    return TRUE;
}

static void on_load_changed (WebKitWebView* v, WebKitLoadEvent load, gpointer data)
{
    (void) data;
    if (load != WEBKIT_LOAD_FINISHED)
        return;
    ended_without_load = 0;
    JSCValue* message = event_named ("loaded");
    set_string (message, "url", webkit_web_view_get_uri (v));
    emit (message);
    g_object_unref (message);
}

static gboolean reload_page (gpointer data)
{
    (void) data;
    webkit_web_view_reload (view);
    return G_SOURCE_REMOVE;
}

/* Without its web process the view draws nothing and answers every script with an error, for
   good: the page would neither search nor jump again. Scripts sent meanwhile are answered with
   that error; the new page announces itself as "loaded", as the first did. */
static void on_web_process_terminated (WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer data)
{
    (void) v;
    (void) data;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || ended_without_load >= restarts_in_a_row)
        return;
    ++ended_without_load;
    JSCValue* message = event_named ("restarted");
    set_string (message, "reason", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
    emit (message);
    g_object_unref (message);
    g_idle_add (reload_page, NULL);
}

static gboolean on_focus (GtkWidget* widget, GdkEvent* event, gpointer data)
{
    (void) widget;
    (void) event;
    JSCValue* message = event_named ("focus");
    set_boolean (message, "has", GPOINTER_TO_INT (data));
    emit (message);
    g_object_unref (message);
    return FALSE;
}

static void on_evaluated (GObject* source, GAsyncResult* result, gpointer data)
{
    GError* error = NULL;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);
    JSCValue* message = event_named ("result");
    set_number (message, "id", GPOINTER_TO_INT (data));
    if (value == NULL)
    {
        set_string (message, "error", error != NULL ? error->message : "unknown error");
        g_clear_error (&error);
    }
    else
    {
        /* The value crosses as JSON text, so any page value arrives as the same data. */
        char* text = jsc_value_is_undefined (value) ? NULL : jsc_value_to_json (value, 0);
        JSCValue* copy = text != NULL ? jsc_value_new_from_json (json, text) : jsc_value_new_null (json);
        jsc_value_object_set_property (message, "value", copy != NULL ? copy : jsc_value_new_null (json));
        if (copy != NULL)
            g_object_unref (copy);
        g_free (text);
        g_object_unref (value);
    }
    emit (message);
    g_object_unref (message);
}

static cairo_status_t append_png (void* closure, const unsigned char* bytes, unsigned int length)
{
    g_byte_array_append ((GByteArray*) closure, bytes, length);
    return CAIRO_STATUS_SUCCESS;
}

static void on_snapshot (GObject* source, GAsyncResult* result, gpointer data)
{
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish (WEBKIT_WEB_VIEW (source), result, NULL);
    JSCValue* message = event_named ("picture");
    set_number (message, "id", GPOINTER_TO_INT (data));
    if (surface != NULL)
    {
        GByteArray* png = g_byte_array_new();
        if (cairo_surface_write_to_png_stream (surface, append_png, png) == CAIRO_STATUS_SUCCESS)
        {
            char* text = g_base64_encode (png->data, png->len);
            set_string (message, "png", text);
            g_free (text);
        }
        g_byte_array_unref (png);
        cairo_surface_destroy (surface);
    }
    emit (message);
    g_object_unref (message);
}

/* Draws the whole page afresh. Uncovered by another window, the view shows only its ground
   where it was covered until the page draws again for a reason of its own (the pointer passing
   over it): a change of the view's ground, there and back, makes the page draw everything. */
static gboolean redraw_page (gpointer data)
{
    (void) data;
    redraw_pending = 0;
    GdkRGBA ground, nudged;
    webkit_web_view_get_background_color (view, &ground);
    nudged = ground;
    nudged.red = ground.red > 0.5 ? ground.red - 1.0 / 255.0 : ground.red + 1.0 / 255.0;
    webkit_web_view_set_background_color (view, &nudged);
    webkit_web_view_set_background_color (view, &ground);
    return G_SOURCE_REMOVE;
}

/* Exposures come one per uncovered rectangle: one redraw answers a burst of them. */
static GdkFilterReturn on_x_event (GdkXEvent* native, GdkEvent* event, gpointer data)
{
    (void) event;
    (void) data;
    if (((XEvent*) native)->type == Expose && redraw_pending == 0)
        redraw_pending = g_timeout_add (30, redraw_page, NULL);
    return GDK_FILTER_CONTINUE;
}

static char* string_property (JSCValue* message, const char* key)
{
    JSCValue* value = jsc_value_object_get_property (message, key);
    char* text = value != NULL && jsc_value_is_string (value) ? jsc_value_to_string (value) : NULL;
    if (value != NULL)
        g_object_unref (value);
    return text;
}

static int int_property (JSCValue* message, const char* key)
{
    JSCValue* value = jsc_value_object_get_property (message, key);
    int number = value != NULL && jsc_value_is_number (value) ? jsc_value_to_int32 (value) : 0;
    if (value != NULL)
        g_object_unref (value);
    return number;
}

static void handle (const char* line)
{
    JSCValue* message = jsc_value_new_from_json (json, line);
    if (message == NULL || ! jsc_value_is_object (message))
    {
        if (message != NULL)
            g_object_unref (message);
        return;
    }
    char* op = string_property (message, "op");
    if (op == NULL)
        ;
    else if (strcmp (op, "load") == 0)
    {
        char* url = string_property (message, "url");
        if (stays_inside (url))
            webkit_web_view_load_uri (view, url);
        g_free (url);
    }
    else if (strcmp (op, "evaluate") == 0)
    {
        char* script = string_property (message, "script");
        if (script != NULL)
            webkit_web_view_evaluate_javascript (view, script, -1, NULL, NULL, NULL, on_evaluated,
                                                 GINT_TO_POINTER (int_property (message, "id")));
        g_free (script);
    }
    else if (strcmp (op, "ground") == 0)
    {
        char* argb = string_property (message, "argb");
        if (argb != NULL && strlen (argb) == 8)
        {
            unsigned int a = 255, r = 0, g = 0, b = 0;
            if (sscanf (argb, "%2x%2x%2x%2x", &a, &r, &g, &b) == 4)
            {
                GdkRGBA colour = { r / 255.0, g / 255.0, b / 255.0, a / 255.0 };
                webkit_web_view_set_background_color (view, &colour);
                char css[96];
                snprintf (css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", r, g, b, a / 255.0);
                gtk_css_provider_load_from_data (ground_style, css, -1, NULL);
            }
        }
        g_free (argb);
    }
    else if (strcmp (op, "picture") == 0)
    {
        webkit_web_view_get_snapshot (view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, NULL,
                                      on_snapshot, GINT_TO_POINTER (int_property (message, "id")));
    }
    g_free (op);
    g_object_unref (message);
}

static gboolean on_input (GIOChannel* channel, GIOCondition condition, gpointer data)
{
    (void) condition;
    (void) data;
    char* line = NULL;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line (channel, &line, &length, NULL, NULL);
    if (status == G_IO_STATUS_NORMAL && line != NULL)
    {
        handle (line);
        g_free (line);
        return TRUE;
    }
    g_free (line);
    if (status == G_IO_STATUS_AGAIN)
        return TRUE;
    gtk_main_quit();
    return FALSE;
}

int main (int argc, char** argv)
{
    if (! gtk_init_check (&argc, &argv))
        return 1;
    /* The view comes before the JSON context. A JavaScript context made first sets up this
       thread's work queue on a new main-loop context instead of the default one gtk_main runs;
       WebKit then queues its own work there, and no page ever begins to load (not even
       about:blank), whatever the display or graphics. */
    view = WEBKIT_WEB_VIEW (webkit_web_view_new());
    json = jsc_context_new();

    ground_style = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen (gdk_screen_get_default(), GTK_STYLE_PROVIDER (ground_style),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    GtkWidget* plug = gtk_plug_new (0);
    WebKitSettings* settings = webkit_web_view_get_settings (view);
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically (settings, FALSE);
    g_signal_connect (view, "decide-policy", G_CALLBACK (on_decide_policy), NULL);
    g_signal_connect (view, "load-changed", G_CALLBACK (on_load_changed), NULL);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (on_web_process_terminated), NULL);
    g_signal_connect (view, "focus-in-event", G_CALLBACK (on_focus), GINT_TO_POINTER (1));
    g_signal_connect (view, "focus-out-event", G_CALLBACK (on_focus), GINT_TO_POINTER (0));
    g_signal_connect (plug, "destroy", G_CALLBACK (gtk_main_quit), NULL);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    gtk_widget_show_all (plug);
    gdk_window_add_filter (gtk_widget_get_window (plug), on_x_event, NULL);

    GIOChannel* input = g_io_channel_unix_new (0);
    g_io_channel_set_encoding (input, NULL, NULL);
    g_io_add_watch (input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input, NULL);

    JSCValue* ready = event_named ("ready");
    set_number (ready, "window", (double) gtk_plug_get_id (GTK_PLUG (plug)));
    emit (ready);
    g_object_unref (ready);

    gtk_main();
    return 0;
}
