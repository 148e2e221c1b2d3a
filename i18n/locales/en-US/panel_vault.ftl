## The desktop panel: the Vault page and the vault window.

## Derived texts of an entry

agent-Vault-model-a-i-tool = AI tool
agent-Vault-model-manual = Manual
agent-Vault-model-detected = Detected
agent-Vault-model-password = Password
agent-Vault-model-generated = Generated
agent-Vault-model-never = never
agent-Vault-model-today = today
agent-Vault-model-d-ago = days ago

## The page

agent-Vault-render-secrets-stored-locally = Secrets are stored encrypted on this machine; the AI refers to them by reference.
agent-Vault-render-reload = Reload
agent-Vault-render-loaded-on-demand-on-entry-after-a-change-on = Loaded on demand: on entering the page, after a change, or on Reload.
agent-Vault-render-empty-generated-or-detected-secrets-will-appear-here = The vault is empty. Generated or detected secrets will appear here.
agent-Vault-render-no-entries-in-this-category = No entries in this category.
agent-Vault-render-all = All
agent-Vault-render-a-i = AI
agent-Vault-render-uncategorized = Uncategorized
agent-Vault-render-copy-ref = Copy reference
agent-Vault-render-copy-value = Copy value
agent-Vault-render-show-hide-plaintext = Show or hide the plaintext
agent-Vault-render-delete = Delete
agent-Vault-render-confirm-delete = Confirm delete
agent-Vault-render-never-used = never used
agent-Vault-render-used = used
agent-Vault-render-username = Username
agent-Vault-render-category = Category
agent-Vault-render-note = Note
agent-Vault-render-save = Save
agent-Vault-render-copy-username = Copy username
agent-Vault-render-a-i-use = AI use
agent-Vault-render-allow-a-i-use-secret-reference-hint = Let the AI use this secret through its reference
agent-Vault-render-backup-restore = Backup and restore
agent-Vault-render-backups-are-machine-bound-this-machine-only-password-export = Backups are bound to this machine (restore here only); a password export can be imported on another machine.
agent-Vault-render-back-up = Back up
agent-Vault-render-merge = Merge
agent-Vault-render-restore = Restore
agent-Vault-render-confirm-pre-restore-bak-first = Confirm restore (the current vault is kept as .bak first)
agent-Vault-render-export-pw = Export password
agent-Vault-render-confirm = Confirm
agent-Vault-render-export = Export
agent-Vault-render-import-pw = Import password
agent-Vault-render-import = Import
agent-Vault-render-export-password-must-be-at-least8-characters = The export password must be at least 8 characters
agent-Vault-render-the-two-passwords-do-not-match = The two passwords do not match
agent-Vault-render-generate-password = Generate password
agent-Vault-render-length = Length
agent-Vault-render-upper = Upper case
agent-Vault-render-lower = Lower case
agent-Vault-render-digits = Digits
agent-Vault-render-symbols = Symbols
agent-Vault-render-no-ambiguous = No ambiguous characters
agent-Vault-render-generate = Generate
agent-Vault-render-generated-unsaved-copied-to-clipboard-press-save-to-store = Generated (not saved yet) and copied to the clipboard; press Save to store it.
agent-Vault-render-password-draft = New secret
agent-Vault-render-password = Password
agent-Vault-render-generate-or-type-a-password = Generate or type a password
agent-Vault-render-copy = Copy
agent-Vault-render-a-i-generated = AI generated
agent-Vault-render-save-to-vault = Save to vault
agent-Vault-render-clear-draft = Clear
agent-Vault-render-password-must-not-be-empty = The password must not be empty

## The vault window

agent-Vault-window-vault = Zelt Agent Vault
agent-Vault-window-always-on-top = Always on top
agent-Vault-window-reload = Reload
agent-Vault-window-read-copy-only-edit-in-the-main-window-s = Read and copy only; edit on the main window's Vault page.
agent-Vault-window-copied-to-clipboard = Copied to the clipboard
agent-Vault-window-loading = Loading…
agent-Window-host-vault-window-opened = Vault window opened
agent-Window-host-vault-window-closed = Vault window closed
