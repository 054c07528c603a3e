# Installs the client's data files beside the programs, into <build>/bin/assets, at build time:
#   fonts/     JetBrains Mono (regular, bold, italic) with DejaVu fallbacks, copied from the Debian
#              font packages (fonts-jetbrains-mono, fonts-dejavu-core);
#   vyn_*.png  the window icons and the screensaver logo, drawn by tools/make_assets.cpp;
#   emoji_reactions.png  the 8 x 4 sheet of built-in reaction emoji, composed by the same tool from
#              the Noto Emoji PNGs of ruby-tanuki-emoji, with its licence (emoji_reactions-LICENSE.txt).
# Every program that links vyn_client_core depends on these, so a fresh build always has them.

set(VYN_ASSET_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/assets)

add_executable(vyn_make_assets tools/make_assets.cpp)
target_link_libraries(vyn_make_assets PRIVATE PkgConfig::STB m)

file(GLOB VYN_EMOJI_DIRS LIST_DIRECTORIES true
     /usr/share/rubygems-integration/all/gems/tanuki_emoji-*/app/assets/images/tanuki_emoji)
list(SORT VYN_EMOJI_DIRS)
list(POP_BACK VYN_EMOJI_DIRS VYN_EMOJI_DIR)
if(NOT VYN_EMOJI_DIR)
  message(FATAL_ERROR "Noto emoji images not found: install ruby-tanuki-emoji")
endif()

set(VYN_GENERATED_IMAGES
  ${VYN_ASSET_DIR}/vyn_16_16.png ${VYN_ASSET_DIR}/vyn_32_32.png ${VYN_ASSET_DIR}/vyn_64_64.png
  ${VYN_ASSET_DIR}/vyn_256_256.png ${VYN_ASSET_DIR}/vyn_128_128.png ${VYN_ASSET_DIR}/emoji_reactions.png)
add_custom_command(
  OUTPUT ${VYN_GENERATED_IMAGES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VYN_ASSET_DIR}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:vyn_make_assets> ${VYN_ASSET_DIR} ${VYN_EMOJI_DIR}
  DEPENDS vyn_make_assets
  COMMENT "Drawing icons and composing the emoji sheet"
  VERBATIM)

# Installed name <- Debian file. The client tries the JetBrains Mono names first and the generic
# names (monospace, Bold, Italic) second.
set(VYN_FONT_COPIES
  "JetBrainsMono-Regular.ttf=/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"
  "JetBrainsMono-Bold.ttf=/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf"
  "JetBrainsMono-Italic.ttf=/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Italic.ttf"
  "monospace.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
  "Bold.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
  "Italic.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf")
set(VYN_FONT_OUTPUTS "")
foreach(pair ${VYN_FONT_COPIES})
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 source)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "Font ${source} not found: install fonts-jetbrains-mono and fonts-dejavu-core")
  endif()
  add_custom_command(
    OUTPUT ${VYN_ASSET_DIR}/fonts/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VYN_ASSET_DIR}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${VYN_ASSET_DIR}/fonts/${name}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND VYN_FONT_OUTPUTS ${VYN_ASSET_DIR}/fonts/${name})
endforeach()

# The fonts' licences, where the About page points: each Debian copyright file, followed for JetBrains
# Mono by the Apache License it names.
add_custom_command(
  OUTPUT ${VYN_ASSET_DIR}/fonts/JetBrainsMono-LICENSE.txt ${VYN_ASSET_DIR}/fonts/DejaVu-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VYN_ASSET_DIR}/fonts
  COMMAND ${CMAKE_COMMAND} -E cat /usr/share/doc/fonts-jetbrains-mono/copyright /usr/share/common-licenses/Apache-2.0
          > ${VYN_ASSET_DIR}/fonts/JetBrainsMono-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy_if_different /usr/share/doc/fonts-dejavu-core/copyright
          ${VYN_ASSET_DIR}/fonts/DejaVu-LICENSE.txt
  DEPENDS /usr/share/doc/fonts-jetbrains-mono/copyright /usr/share/doc/fonts-dejavu-core/copyright)
list(APPEND VYN_FONT_OUTPUTS ${VYN_ASSET_DIR}/fonts/JetBrainsMono-LICENSE.txt ${VYN_ASSET_DIR}/fonts/DejaVu-LICENSE.txt)

# The emoji sheet's licence beside it: the Debian copyright file of the Noto Emoji images it is
# composed from, followed by the Apache License it names.
set(VYN_EMOJI_LICENCE ${VYN_ASSET_DIR}/emoji_reactions-LICENSE.txt)
add_custom_command(
  OUTPUT ${VYN_EMOJI_LICENCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VYN_ASSET_DIR}
  COMMAND ${CMAKE_COMMAND} -E cat /usr/share/doc/ruby-tanuki-emoji/copyright /usr/share/common-licenses/Apache-2.0
          > ${VYN_EMOJI_LICENCE}
  DEPENDS /usr/share/doc/ruby-tanuki-emoji/copyright /usr/share/common-licenses/Apache-2.0)

add_custom_target(vyn_assets ALL DEPENDS ${VYN_GENERATED_IMAGES} ${VYN_FONT_OUTPUTS} ${VYN_EMOJI_LICENCE})
add_dependencies(vyn_client_core vyn_assets)
