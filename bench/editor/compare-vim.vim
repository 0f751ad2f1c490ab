" SPDX-License-Identifier: GPL-3.0-or-later
" Sourced by bench/editor/compare.sh into a vim that has just shown one of
" the editor benchmark's files: times a move to the end and one key typed at
" the end of the line there, each with the screen redrawn as after a typed
" key (`redraw`: `redraw!` would clear and paint it all, which a key does
" not), by vim's own clock. Each figure is appended to g:compare_out as
" soon as it is known, so that the script can tell which step ran past its
" time limit.

function! s:Time(name, keys) abort
  let start = reltime()
  execute 'normal!' a:keys
  redraw
  let spent = reltimefloat(reltime(start)) * 1000.0
  call writefile([a:name . ' ' . printf('%.1f', spent)], g:compare_out, 'a')
endfunction

" What is still to be drawn after the command line is not the move's cost.
redraw!
if line('$') > 1
  call s:Time('end', 'G')
else
  call s:Time('end', 'G$')
endif
" The cursor is at the end already: "$" stays, and the key is typed there.
call s:Time('keyend', '$ax')
call writefile(['done'], g:compare_out, 'a')
