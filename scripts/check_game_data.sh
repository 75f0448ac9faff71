#!/usr/bin/env bash
# Fails when the repository holds files of the game itself: texture packs,
# recipe data, language files, structure templates, client jars. The launcher
# builds its game data from the player's own installed game, so none of these
# may ever be committed or packaged. Test fixtures are made at test time.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard)
else
  mapfile -d '' files < <(find . -path ./.git -prune -o -path './build*' -prune -o -type f -print0 | sed -z 's|^\./||')
fi

bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  base=${f##*/}
  case "$base" in
    *.pak|recipes.json|*.mcmeta|zh_cn.json|en_us.json|*.jar|pack.mcmeta) bad+=("$f"); continue ;;
  esac
  case "/$f" in
    */assets/minecraft/*|*/data/minecraft/*|*/data/structures/*) bad+=("$f"); continue ;;
  esac
  case "$base" in
    *.cpp|*.h|*.py|*.md|*.sh|*.txt|*.cmake|*.java|*.qml|*.json) continue ;;
  esac
  # A pack renamed to something harmless still starts with its magic.
  if [ "$(head -c 8 "$f" | tr -d '\000')" = "MTEXPACK" ]; then
    bad+=("$f")
  fi
done

if [ ${#bad[@]} -gt 0 ]; then
  echo "[game-data] these files look like game data, which must not be in the repository:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "[game-data] no game data in the repository"
