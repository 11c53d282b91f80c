/*
 * Turns one comma-separated string of names into a set of icon units that can be found by key or
 * by position. The constructor does the building: it normalises each name, asks the loader for a
 * picture when there is one, and enters the unit in a map that owns it and in a vector of plain
 * pointers that keeps the written order. The look-ups afterwards only read these two containers.
 * InitFontIco has to run before the global set is used, and unit pointers handed out last only as
 * long as that set.
 */
#include "page/model/font_ico.h"

#include <stdexcept>

#include "runtime/int_text.h"
#include "runtime/strings.h"

// The icon keys in the order of the icon picker. Some are misspelt ("arrow_do_mn",
// "aret_square_dowr"): those are the keys pages use.
const char* const kFontIcoNameList =
    "a_rrow_squa_re_down, address_book, address_book_o, address_card, address_card_o, alarm_clock, "
    "alarm_exclamation, alarm_plus, alarm_snooze, align_bottom, align_center, align_justify, align_left, "
    "align_right, align_slash, align_top, align_v_center, amerlcan_sign_language_interpretlng, "
    "analytics, angle_double_down, angle_double_left, angle_double_right, angle_double_up, angle_down, "
    "angle_left, angle_right, angle_up, archive, aret_square_dowr, arrow_alt_circle_down, "
    "arrow_alt_circle_left, arrow_alt_circle_right, arrow_alt_circle_up, arrow_alt_down, "
    "arrow_alt_from_bottom, arrow_alt_from_lefi, arrow_alt_from_left, arrow_alt_from_right, "
    "arrow_alt_from_top, arrow_alt_left, arrow_alt_right, arrow_alt_square, arrow_alt_square_down, "
    "arrow_alt_square_left, arrow_alt_square_right, arrow_alt_square_up, arrow_alt_to_bottom, "
    "arrow_alt_to_left, arrow_alt_to_right, arrow_alt_to_top, arrow_alt_up, arrow_circle_down, "
    "arrow_circle_left, arrow_circle_o_down, arrow_circle_o_left, arrow_circle_o_right, "
    "arrow_circle_o_up, arrow_circle_right, arrow_circle_up, arrow_do_mn, arrow_down, arrow_from_bottom, "
    "arrow_from_left, arrow_from_right, arrow_from_top, arrow_left, arrow_right, arrow_square_down, "
    "arrow_square_left, arrow_square_right, arrow_square_up, arrow_to_bottom, arrow_to_left, "
    "arrow_to_right, arrow_to_top, arrow_up, arrows, arrows_alt, arrows_alt_h, arrows_alt_v, arrows_h, "
    "arrows_v, assistive_listening_systems, atom_alt, audio_description, award, baby, badge, "
    "badge_check, balance_scale, ban, bandcamp, barcode, bars, basketball_ball, bath, beer, bell, "
    "bell_exclamation, bell_on, bell_plus, bell_school_slash, bell_slash, bells, blind, blog, bold, "
    "book, book_reader, boot, border_all, border_bottom, border_center_h, border_center_v, border_inner, "
    "border_left, border_none, border_outer, border_right, border_style, border_style_alt, border_top, "
    "box_full, braille, briefcase_medical, bring_forward, bring_front, bug, bullhorn, bullseye, "
    "calculator, calendar, calendar_alt, calendar_check, calendar_edit, calendar_exclamation, "
    "calendar_minus, calendar_plus, calendar_times, camera_movie, car, caret_circle_down, "
    "caret_circle_left, caret_circle_right, caret_circle_up, caret_down, caret_left, caret_right, "
    "caret_square_down, caret_square_left, caret_square_o_down, caret_square_o_left, "
    "caret_square_o_right, caret_square_o_up, caret_square_right, caret_square_up, caret_up, "
    "cart_arrow_down, cart_plus, cat_space, certificate, chain, chain_broken, chart_line, chart_network, "
    "check, check_circle, check_double, check_square, check_square_no, check_square_noall, "
    "check_square_o, cheeseburger, chess, chevron_circle_down, chevron_circle_left, "
    "chevron_circle_right, chevron_circle_up, chevron_double_down, chevron_double_left, "
    "chevron_double_right, chevron_double_up, chevron_down, chevron_left, chevron_right, "
    "chevron_square_down, chevron_square_left, chevron_square_right, chevron_square_up, chevron_up, "
    "circle, circle_o, circle_o_notch, city, clipboard, clock, clone, close, closed_captioning, cloud, "
    "cloud_download, cloud_download_alt, cloud_sun, cloud_upload, cloud_upload_alt, code, coffee, cog, "
    "cogs, columns, com_ment_exclamation, comment_alt_exclamation, comment_music, comments, "
    "compress_alt, compress_arrows_alt, copy, crow, cube, cubes, cut, cutlery, dashboard, database, "
    "deaf, dedent, deer, deer_rudolph, desktop, desktop_alt, diamond, digging, document_bookkeeping, "
    "document_carry_over, document_table, document_voucher, dog, dog_leashed, dolly_flatbed, donate, "
    "dot_circle_o, dove, download, drafting_compass, dragon, drivers_license, drivers_license_o, duck, "
    "edit, eercast, elephant, ellipsis_h, ellipsis_h_alt, ellipsis_v, englne_warnlng, envelope, "
    "envelope_o, envelope_open, envelope_open_o, envelope_square, eraser, etsy, excel_border_01, "
    "excel_border_02, excel_border_03, excel_border_04, excel_border_05, excel_border_06, "
    "excel_border_07, excel_border_08, excel_format, excel_merge, excel_un_merge, excel_wordwarp, "
    "exchange, exchange_alt, exclamation, exclamation_circle, exclamation_square, exclamation_triangle, "
    "expand_alt, expand_arrows, expand_arrows_alt, external_link, external_link_alt, "
    "external_link_aquare, external_link_aquare_alt, external_link_square, external_link_square_alt, "
    "eye, eye_slash, fax, feather, feather_alt, fi_sh, file, file_alt, file_archive_o, file_code_o, "
    "file_download, file_edit, file_excel_o, file_exclamation, file_export, file_image, file_image_o, "
    "file_import, file_movie_o, file_o, file_pdf_o, file_photo_o, file_powerpoint_o, file_search, "
    "file_sound_o, file_text, file_text_o, file_upload, file_word_o, file_zip_o, filter, fingerprint, "
    "fire_smoke, flag, flag_checkered, floppy_o, flux_capacitor, folder, folder_o, folder_open, "
    "folder_open_o, font, font_case, free_code_camp, frown, function, game_board, gamepad_alt, gear, "
    "gift, glasses, globe_snow, grav, grin_alt, grip_horizontal, grip_lines, grip_lines_vertical, "
    "grip_vertical, h1, h2, h3, h4, hand_holding_heart, hand_lizard, hand_o_down, hand_o_left, "
    "hand_o_right, hand_o_up, hand_point_down, hand_point_left, hand_point_right, hand_point_up, "
    "hand_pointer, handshake_o, hashtag, header, heading, heart, hevron_square_up, highlighter, hippo, "
    "history, hoise, home, horizontal_rule, horse_head, horse_saddle, hotel, hourglass, hourglass_end, "
    "hourglass_half, hourglass_start, house_day, house_night, i_cursor, icons, icons_alt, id_badge, "
    "imdb, inbox_in, inbox_out, indent, info, info_circle, info_square, italic, jack_o_lantern, kerning, "
    "key, keyboard, kiwi_bird, laptop, lasso, lcons, leaf_maple, level_down, level_down_alt, level_up, "
    "level_up_alt, lightbulb, lightbulb_exclamation, line_columns, link, linode, list, list_alt, "
    "list_ol, list_ul, location_arrow, lock, long_arrow_alt_down, long_arrow_alt_left, "
    "long_arrow_alt_right, long_arrow_alt_up, long_arrow_down, long_arrow_left, long_arrow_right, "
    "long_arrow_up, low_vislon, magic, male, map_marker_alt, map_marker_exclamation, marker, medal, "
    "medkit, meetup, meh, microchip, microphone, microphone_alt, microphone_slash, minus, minus_circle, "
    "minus_hexagon, minus_octagon, minus_square, minus_square_o, money_check_edit, monkey, mosque, "
    "motorcycle, mouse_pointer, narwhal, notfont_align_bottom, notfont_align_top, "
    "notfont_align_v_center, notfont_fixed_col, notfont_fixed_row, notfont_font_size_add, "
    "notfont_font_size_sub, null, og, otter, outdent, overline, page_break, paint_bucket, paper_plane, "
    "paperclip, paragraph, paragraph_rtl, paste, paw, paw_ait, paw_alt, paw_claws, pegasus, pen, "
    "pen_alt, pen_fancy, pen_nib, pencil, pencil_alt, pencil_square, percent, phone_volume, pills, "
    "plane_departure, play, plg, plus, plus_circle, plus_hexagon, plus_octagon, plus_square, "
    "plus_square_o, podcast, poo, print, puote_left, puote_right, qrcode, question, question_circle, "
    "question_circle_o, question_square, quora, ra_m, rabbit, rabbit_fast, radiation, radiation_alt, "
    "random, ravelry, recycle, redo, redo_alt, refresh, remove, remove_format, reorder, repeat, "
    "repeat_alt, repeat_l, repeat_l_alt, reply, reply_all, reply_alt, retweet, retweet_alt, rotate_left, "
    "rss, rss_square, sack_dollar, salad, save, screwdriver, search, search_minus, search_plus, "
    "seedling, send, send_back, send_backward, send_o, sensor, sensor_alert, sensor_fire, share, "
    "share_all, share_alt, share_alt_square, share_square, sheep, shield, shield_alt, shower, sign_in, "
    "sign_in_alt, sign_language, sign_ln, sign_out, sign_out_alt, signal, signal_1, signal_2, signal_3, "
    "signal_4, signal_alt, signal_alt_1, signal_alt_2, signal_alt_3, sitemap, skull_cow, sliders_h, "
    "sliders_h_square, sliders_v, sliders_v_square, smile, snake, snooze, snowflake_o, sort, "
    "sort_alpha_down, sort_alpha_down_alt, sort_alpha_up, sort_alpha_up_alt, sort_alt, sort_amount_down, "
    "sort_amount_down_alt, sort_amount_up, sort_amount_up_alt, sort_down, sort_numeric_down, "
    "sort_numeric_down_alt, sort_numeric_up, sort_numeric_up_alt, sort_shapes_down, "
    "sort_shapes_down_alt, sort_shapes_up, sort_shapes_up_all, sort_size_down, sort_size_down_alt, "
    "sort_size_up, sort_size_up_alt, sort_up, spell_check, spider, spider_black_wi_dow, square, "
    "square_o, squirrel, star, star_exclamation, star_half, step_backward, step_forward, store_alt, "
    "strikethrough, subscript, superpowers, superscript, swimmer, syn_c, sync, sync_alt, table, tasks, "
    "tasks_alt, telegram, text, text_height, text_size, text_width, textalign_bottom, "
    "textalign_bottomleft, textalign_bottomright, textalign_center, textalign_left, textalign_right, "
    "textalign_top, textalign_topleft, textalign_topright, th, th_large, th_th, thermometer, "
    "thermometer_0, thermometer_2, thermometer_3, thermometer_4, thumbs_down, thumbs_up, times, "
    "times_circle, times_hexagon, times_octagon, times_square, toggle_down, toggle_left, toggle_off, "
    "toggle_on, toggle_right, toggle_undo, toggle_up, tools, trash, trash_alt, trash_restore, triangle, "
    "trophy, trophy_alt, tty, turtle, typewriter, umbrella_beach, umcorn, umversal_access, underline, "
    "undo, undo_alt, universal_access, unlink, upload, user_alt, user_circle, user_circle_o, user_class, "
    "user_friends, user_minus, user_o, user_plus, user_secret, user_set, user_times, vcard, vcard_o, "
    "venus_mars, volume, volume_down, volume_mute, volume_off, volume_slash, volume_up, vote_yea, watch, "
    "watch_calculator, water, whale, wheelchair, wifi, wifi_1, wifi_2, wifi_slash, window_maximize, "
    "window_minimize, window_restore, wpexplorer, wrench, yuyan";

TFontIco* g_fontIco = nullptr;

// Builds the set in one pass. An exception from the loader, or for a picture it did not give,
// leaves the constructor; the members filled so far are then destroyed and free their units, so a
// half-filled set never reaches a caller.
TFontIco::TFontIco(const TFontIcoPictureLoader& loader) {
  // The names are joined by a comma and a blank, so the pieces after the first begin with a blank:
  // " address_book" has to be trimmed before it can serve as a key.
  for (const std::string& name : splitAtChar(kFontIcoNameList, ',')) {
    std::string key = asciiLowerCase(TrimBlanks(name));
    // getFontIco turns hyphens into underscores in the same way, so a name written with either
    // sign meets the same entry; a change here has to be made there too.
    replaceAllText(key, "-", "_");
    // Empty pieces, as a trailing comma would give, and repeated names are dropped before the
    // loader is called. The first occurrence keeps its position, and the map and the vector stay
    // equally long, which lets count and getFontIcoByIndex agree on the valid range.
    if (key.empty() || FListDict.count(key)) continue;
    auto unit = std::make_unique<TFontIcoUnit>();
    unit->class_name = key;
    // An empty std::function tests false here; calling it would throw std::bad_function_call.
    // Without a loader ico keeps its null pointer and null deleter, which is allowed because
    // unique_ptr runs its deleter only for a non-null pointer.
    if (loader) {
      unit->ico = loader(key);
      if (!unit->ico) throw std::runtime_error("font icon picture missing: " + key);
    }
    // The plain pointer has to be taken before the next line moves the unique_ptr into the map,
    // after which unit is null. The unit itself stays at its heap address, so the entry in
    // FListList remains good while the map grows.
    FListList.push_back(unit.get());
    FListDict.emplace(key, std::move(unit));
  }
}

// Destroying the map frees the units and, through their deleters, the pictures. FListList only
// borrows the pointers and must not delete them.
TFontIco::~TFontIco() = default;

// The map's transparent comparator std::less<> compares the string_view with the stored keys
// directly, so no temporary string is made. "arrow_up" is found, while "arrow-up" and
// "fa-arrow-up" are not, although getFontIco finds both.
bool TFontIco::Exists(std::string_view iconame) const { return FListDict.find(iconame) != FListDict.end(); }

// Works on a copy that is brought to the stored form step by step: "fa-arrow-up" becomes
// "fa_arrow_up", then "arrow_up", which is in the list. The result is borrowed from the set and
// must not be deleted. "Home" finds nothing, since the stored key is "home".
PTFontIcoUnit TFontIco::getFontIco(std::string_view iconame) const {
  if (iconame.empty()) return nullptr;
  std::string key(iconame);
  // Has to come before the prefix test, which looks for an underscore; otherwise "fa-home" would
  // keep its prefix and be missed.
  replaceAllText(key, "-", "_");
  // rfind with start position 0 can match only at the beginning, so this is a plain prefix test.
  // One prefix is removed, not several, and no key in the list begins with "fa_" itself. A bare
  // "fa-" leaves an empty key, which the constructor never stores, and so gives null.
  if (key.rfind("fa_", 0) == 0) key.erase(0, 3);
  const auto it = FListDict.find(key);
  return it == FListDict.end() ? nullptr : it->second.get();
}

// Positions count from zero in the order of the name list: 0 gives "a_rrow_squa_re_down", 2 gives
// "address_book_o".
PTFontIcoUnit TFontIco::getFontIcoByIndex(int32_t index) const {
  if (index < 0 || index >= int32_t(FListList.size())) return nullptr;
  return FListList[index];
}

// Equals the length of FListList too, so the valid indexes run from 0 to count() - 1.
int32_t TFontIco::count() const { return int32_t(FListDict.size()); }

// Calling it again replaces the set, which ends every unit pointer taken from the old one.
void InitFontIco(const TFontIcoPictureLoader& loader) {
  // The old set goes first, so two sets of pictures are never held at once and the global is
  // already null if the constructor throws on the next line.
  FinalizeFontIco();
  g_fontIco = new TFontIco(loader);
}

// Deleting null does nothing and the pointer is reset afterwards, so a repeated call has no
// effect.
void FinalizeFontIco() {
  delete g_fontIco;
  g_fontIco = nullptr;
}
