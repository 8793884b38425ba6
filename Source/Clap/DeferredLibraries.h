#pragma once

// The shared libraries that only a running instance needs (ALSA for MIDI and audio devices,
// FreeType for text, libpng and libjpeg for pictures, zlib), which the plug-in binary does not
// name as needed: a host's scan, which only reads the descriptor, then maps and relocates none
// of them. Every function JUCE and our code call in them is defined in the binary as a small
// stub (DeferredLibraries.S) that jumps to the real function, found the first time it is needed.
// Creating an instance binds them all, so no stub ever looks anything up on the audio thread.
// Once loaded they stay loaded, as when a host holds them.
//
// The linker falls back to the real library for any function missing here, and the binary then
// names that library as needed again (tests/Host/LibraryTests.cpp reads that list).
//
// This header is read by the assembler too: outside the guard below, preprocessor lines only.
// Threads: `bindDeferredLibraries` runs on the main thread; a stub may run on any thread.

#define OSTREL_DEFERRED_LIBRARIES(library) \
    library (alsa, "libasound.so.2") \
    library (freetype, "libfreetype.so.6") \
    library (png, "libpng16.so.16") \
    library (jpeg, "libjpeg.so.62") \
    library (zlib, "libz.so.1")

#define OSTREL_DEFERRED_FUNCTIONS(function) \
    function (alsa, snd_card_next) \
    function (alsa, snd_config_update_free_global) \
    function (alsa, snd_ctl_card_info) \
    function (alsa, snd_ctl_card_info_get_id) \
    function (alsa, snd_ctl_card_info_get_name) \
    function (alsa, snd_ctl_card_info_sizeof) \
    function (alsa, snd_ctl_close) \
    function (alsa, snd_ctl_open) \
    function (alsa, snd_ctl_pcm_info) \
    function (alsa, snd_ctl_pcm_next_device) \
    function (alsa, snd_device_name_free_hint) \
    function (alsa, snd_device_name_get_hint) \
    function (alsa, snd_device_name_hint) \
    function (alsa, snd_lib_error_set_handler) \
    function (alsa, snd_midi_event_decode) \
    function (alsa, snd_midi_event_encode) \
    function (alsa, snd_midi_event_free) \
    function (alsa, snd_midi_event_new) \
    function (alsa, snd_midi_event_reset_decode) \
    function (alsa, snd_midi_event_reset_encode) \
    function (alsa, snd_pcm_avail_update) \
    function (alsa, snd_pcm_close) \
    function (alsa, snd_pcm_hw_params) \
    function (alsa, snd_pcm_hw_params_any) \
    function (alsa, snd_pcm_hw_params_get_channels_max) \
    function (alsa, snd_pcm_hw_params_get_channels_min) \
    function (alsa, snd_pcm_hw_params_get_period_size) \
    function (alsa, snd_pcm_hw_params_get_periods) \
    function (alsa, snd_pcm_hw_params_set_access) \
    function (alsa, snd_pcm_hw_params_set_channels) \
    function (alsa, snd_pcm_hw_params_set_format) \
    function (alsa, snd_pcm_hw_params_set_period_size_near) \
    function (alsa, snd_pcm_hw_params_set_periods_near) \
    function (alsa, snd_pcm_hw_params_set_rate_near) \
    function (alsa, snd_pcm_hw_params_sizeof) \
    function (alsa, snd_pcm_hw_params_test_rate) \
    function (alsa, snd_pcm_info_get_name) \
    function (alsa, snd_pcm_info_get_subdevice_name) \
    function (alsa, snd_pcm_info_get_subdevices_count) \
    function (alsa, snd_pcm_info_set_device) \
    function (alsa, snd_pcm_info_set_stream) \
    function (alsa, snd_pcm_info_set_subdevice) \
    function (alsa, snd_pcm_info_sizeof) \
    function (alsa, snd_pcm_link) \
    function (alsa, snd_pcm_open) \
    function (alsa, snd_pcm_prepare) \
    function (alsa, snd_pcm_readi) \
    function (alsa, snd_pcm_readn) \
    function (alsa, snd_pcm_recover) \
    function (alsa, snd_pcm_sw_params) \
    function (alsa, snd_pcm_sw_params_current) \
    function (alsa, snd_pcm_sw_params_get_boundary) \
    function (alsa, snd_pcm_sw_params_set_silence_size) \
    function (alsa, snd_pcm_sw_params_set_silence_threshold) \
    function (alsa, snd_pcm_sw_params_set_start_threshold) \
    function (alsa, snd_pcm_sw_params_set_stop_threshold) \
    function (alsa, snd_pcm_sw_params_sizeof) \
    function (alsa, snd_pcm_wait) \
    function (alsa, snd_pcm_writei) \
    function (alsa, snd_pcm_writen) \
    function (alsa, snd_seq_client_id) \
    function (alsa, snd_seq_client_info_get_client) \
    function (alsa, snd_seq_client_info_get_num_ports) \
    function (alsa, snd_seq_client_info_sizeof) \
    function (alsa, snd_seq_close) \
    function (alsa, snd_seq_connect_from) \
    function (alsa, snd_seq_connect_to) \
    function (alsa, snd_seq_create_simple_port) \
    function (alsa, snd_seq_delete_simple_port) \
    function (alsa, snd_seq_event_input) \
    function (alsa, snd_seq_event_input_pending) \
    function (alsa, snd_seq_event_output_direct) \
    function (alsa, snd_seq_free_event) \
    function (alsa, snd_seq_nonblock) \
    function (alsa, snd_seq_open) \
    function (alsa, snd_seq_poll_descriptors) \
    function (alsa, snd_seq_poll_descriptors_count) \
    function (alsa, snd_seq_port_info_get_capability) \
    function (alsa, snd_seq_port_info_get_name) \
    function (alsa, snd_seq_port_info_get_port) \
    function (alsa, snd_seq_port_info_set_client) \
    function (alsa, snd_seq_port_info_set_port) \
    function (alsa, snd_seq_port_info_sizeof) \
    function (alsa, snd_seq_query_next_client) \
    function (alsa, snd_seq_query_next_port) \
    function (alsa, snd_seq_set_client_name) \
    function (alsa, snd_seq_system_info) \
    function (alsa, snd_seq_system_info_get_cur_clients) \
    function (alsa, snd_seq_system_info_sizeof) \
    function (alsa, snd_strerror) \
    function (freetype, FT_Done_Face) \
    function (freetype, FT_Done_FreeType) \
    function (freetype, FT_Get_Char_Index) \
    function (freetype, FT_Get_First_Char) \
    function (freetype, FT_Get_Kerning) \
    function (freetype, FT_Get_Next_Char) \
    function (freetype, FT_Init_FreeType) \
    function (freetype, FT_Load_Glyph) \
    function (freetype, FT_New_Face) \
    function (freetype, FT_New_Memory_Face) \
    function (freetype, FT_Select_Charmap) \
    function (freetype, FT_Set_Charmap) \
    function (png, png_create_info_struct) \
    function (png, png_create_read_struct) \
    function (png, png_create_write_struct) \
    function (png, png_destroy_read_struct) \
    function (png, png_destroy_write_struct) \
    function (png, png_get_IHDR) \
    function (png, png_get_io_ptr) \
    function (png, png_get_tRNS) \
    function (png, png_get_valid) \
    function (png, png_read_end) \
    function (png, png_read_image) \
    function (png, png_read_info) \
    function (png, png_set_IHDR) \
    function (png, png_set_add_alpha) \
    function (png, png_set_error_fn) \
    function (png, png_set_expand) \
    function (png, png_set_gray_to_rgb) \
    function (png, png_set_longjmp_fn) \
    function (png, png_set_packing) \
    function (png, png_set_read_fn) \
    function (png, png_set_sBIT) \
    function (png, png_set_shift) \
    function (png, png_set_strip_16) \
    function (png, png_set_write_fn) \
    function (png, png_write_end) \
    function (png, png_write_info) \
    function (png, png_write_rows) \
    function (jpeg, jpeg_CreateCompress) \
    function (jpeg, jpeg_CreateDecompress) \
    function (jpeg, jpeg_calc_output_dimensions) \
    function (jpeg, jpeg_destroy_compress) \
    function (jpeg, jpeg_destroy_decompress) \
    function (jpeg, jpeg_finish_compress) \
    function (jpeg, jpeg_finish_decompress) \
    function (jpeg, jpeg_read_header) \
    function (jpeg, jpeg_read_scanlines) \
    function (jpeg, jpeg_resync_to_restart) \
    function (jpeg, jpeg_set_defaults) \
    function (jpeg, jpeg_set_quality) \
    function (jpeg, jpeg_start_compress) \
    function (jpeg, jpeg_start_decompress) \
    function (jpeg, jpeg_write_scanlines) \
    function (zlib, crc32) \
    function (zlib, deflate) \
    function (zlib, deflateEnd) \
    function (zlib, deflateInit2_) \
    function (zlib, deflateParams) \
    function (zlib, inflate) \
    function (zlib, inflateEnd) \
    function (zlib, inflateInit2_)

#ifndef __ASSEMBLER__
namespace ostrel::clapentry
{
/** Loads every deferred library and finds every function the stubs lead to. False (the reason
    written to standard error) when one cannot be loaded: the instance must then not start.
    Where the binary links the libraries as usual, there is nothing to bind and this is true. */
bool bindDeferredLibraries();
} // namespace ostrel::clapentry
#endif
