// A person types at belvrand.exe in a Windows console: wine's, in tmux.
