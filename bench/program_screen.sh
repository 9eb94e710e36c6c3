# Sourced by the scripts that drive the real program on a virtual X screen, once `program` and
# `bin` (its folder) are set: checks the tools and the UI test hook beside the program, makes
# the work folder `work` (removed at exit, after every process in `pids` has been ended),
# starts Xvfb (SCREEN, default 1280x800x24) and exports DISPLAY. Arguments: the caller's name
# for messages, then the tools it needs besides Xvfb. Gives `fresh_home <name>` and
# `seed_profile <folder>` and `burst_program_folder <folder>` (below), and `merge_to_editor`,
# the UI test hook's script from the main window to the photo editor on the merged Sample burst.
screen_caller=$1
shift
for tool in Xvfb "$@"; do
  command -v "$tool" >/dev/null || { echo "$screen_caller: $tool is missing (tools/setup installs it)"; exit 1; }
done
[ -f "$bin/LumAutoTest.so" ] || { echo "$screen_caller: $bin/LumAutoTest.so is missing (tools/run builds it)"; exit 1; }
[ -f "$bin/Sample/Night_01.jpg" ] || { echo "$screen_caller: $bin/Sample is missing (tools/run builds it)"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
unset WAYLAND_DISPLAY
Xvfb -displayfd 3 -screen 0 "${SCREEN:-1280x800x24}" -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display") NOCTERRA_PRESENTER=sdl

# A home of its own in the work folder (configuration, data, cache, runtime folder, registry
# root), exported for the program started next.
fresh_home() {
  local home=$work/home-$1
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$work/run-$1 NOCTERRA_HKLM_ROOT=$work/hklm-$1
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$NOCTERRA_HKLM_ROOT"
  mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
}

# The profile of the current home: the program opens on `folder` (the folder the last run
# chose), without the first-run guide.
seed_profile() {
  local profile=$XDG_DATA_HOME/Vantrel/NocterraNR/1.0.0
  mkdir -p -m 0700 "$profile"
  cat >"$profile/UserConfig.xml" <<PROFILE
<?xml version="1.0" encoding="UTF-8"?><Profile><Section Name="App_SGV_FS"><Item Name="LastSelect" Value="*15**$1/*"/></Section><Section Name="AppUIGuider"><Item Name="1" Value="0"/><Item Name="2" Value="0"/></Section></Profile>
PROFILE
  chmod 0600 "$profile/UserConfig.xml"
}

# A program folder of its own: the program itself copied (it finds its folder through its own
# path), everything else linked, the Sample shots brought to 12 MP with their metadata.
burst_program_folder() {
  local folder=$1 entry name shot
  mkdir -p "$folder/Sample"
  for entry in "$bin"/*; do
    name=$(basename "$entry")
    [ "$name" = Sample ] || [ "$name" = "$(basename "$program")" ] || ln -s "$entry" "$folder/$name"
  done
  cp "$program" "$folder/"
  for shot in "$bin"/Sample/*; do
    case $shot in
    *.jpg | *.JPG) convert "$shot" -resize '4000x3000!' -quality 92 "$folder/Sample/$(basename "$shot")" ;;
    *) cp -r "$shot" "$folder/Sample/" ;;
    esac
  done
}

# From the main window: the Sample burst chosen, the low-light panel opened, Merge, and the
# photo editor's window on the merged picture.
merge_to_editor="window Vantrel Nocterra NR
timeout 60000
wait-visible Tree_PC
key Esc
wait-count Tmg_PicsList 6
retry 60000 1500
hover-item Tmg_PicsList 1
hover-item Tmg_PicsList 0
wait-item-visible Tmg_PicsList 4 Itm_PrvSel
end
click-item Tmg_PicsList 0
wait-enabled Btn_Press
key Enter
wait-visible Pan_LowLight
key Esc
click Btn_LLMerge
timeout 300000
window RetaskaEditFrame"
